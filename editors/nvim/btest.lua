-- Neovim (0.7 or later): :BtestRun runs the tests of the current test file
-- (.kvt) through btest and puts what failed into the quickfix list: each
-- failure at its expectation's line, then the program's statement at the
-- time it first failed; a test file that does not read gives its faults.
-- Load it from your init.lua:
--   vim.g.btest_path = '/usr/local/bin/btest'  -- when not on PATH
--   dofile('/path/to/editors/nvim/btest.lua')
-- :BtestRun            every test of the file
-- :BtestRun PATTERN    those btest --filter PATTERN takes (a glob, or a word of the name)
local M = {}

local function btest_path() return vim.g.btest_path or 'btest' end

local function folder_of(path) return vim.fn.fnamemodify(path, ':h') end

-- btest's located lines ("robot.kvt:12:10: error: ..."), the file taken in `folder`.
local function located(lines, folder)
  local items = {}
  for _, line in ipairs(lines) do
    local file, lnum, col, kind, text = line:match('^(.-):(%d+):(%d+): (%a+): (.*)$')
    if file and (kind == 'error' or kind == 'warning') then
      table.insert(items, { filename = folder .. '/' .. file, lnum = tonumber(lnum), col = tonumber(col),
                            type = kind:sub(1, 1):upper(), text = text })
    end
  end
  return items
end

local function failure_text(f)
  if f.expected == nil or f.expected == '' then return f.actual end
  return 'expected ' .. f.expected .. '; was ' .. f.actual
end

-- The quickfix items of btest's JSON report on `kvt`, and a summary.
function M.items(report, kvt)
  local folder = folder_of(kvt)
  local items, counts = {}, { passed = 0, failed = 0, error = 0 }
  for _, t in ipairs(report.tests or {}) do
    counts[t.status] = (counts[t.status] or 0) + 1
    if t.status ~= 'passed' then
      for _, f in ipairs(t.failures or {}) do
        table.insert(items, { filename = kvt, lnum = f.line, col = f.column, type = 'E',
                              text = t.name .. ': ' .. failure_text(f) })
        local program, line = (f.place or ''):match('^(.*):(%d+)$')
        if program then
          table.insert(items, { filename = folder .. '/' .. program, lnum = tonumber(line), col = 1, type = 'I',
                                text = string.format('%s: first failed at %.3f ms, in task %s here', t.name,
                                                     f.time_ms, f.task) })
        end
      end
      if #(t.failures or {}) == 0 then
        table.insert(items, { filename = kvt, lnum = t.line, col = 1, type = 'E', text = t.name .. ': ' .. (t.message or t.status) })
      end
    end
  end
  local summary = string.format('%d tests: %d passed, %d failed', #(report.tests or {}), counts.passed, counts.failed)
  if counts.error > 0 then summary = summary .. string.format(', %d could not run', counts.error) end
  return items, summary
end

local function show(items, title, summary)
  vim.fn.setqflist({}, ' ', { title = title, items = items })
  vim.cmd(#items > 0 and 'copen' or 'cclose')
  vim.g.btest_summary = summary
  vim.api.nvim_echo({ { 'btest: ' .. summary } }, false, {})
end

-- Runs btest on the test file `kvt` (its tests matching `filter`, when not
-- empty) in its folder, then fills the quickfix list.
function M.run(kvt, filter)
  kvt = vim.fn.fnamemodify(kvt, ':p')
  local folder = folder_of(kvt)
  local cmd = { btest_path(), '--json' }
  if filter and filter ~= '' then vim.list_extend(cmd, { '--filter', filter }) end
  table.insert(cmd, vim.fn.fnamemodify(kvt, ':t'))
  local title = 'btest ' .. vim.fn.fnamemodify(kvt, ':t') .. (filter and filter ~= '' and (' --filter ' .. filter) or '')
  local out, err = {}, {}
  vim.g.btest_running = true
  local started, id = pcall(vim.fn.jobstart, cmd, {
    cwd = folder,
    stdout_buffered = true,
    stderr_buffered = true,
    on_stdout = function(_, data) out = data end,
    on_stderr = function(_, data) err = data end,
    on_exit = function(_, status)
      vim.g.btest_running = false
      local ok, report = pcall(vim.fn.json_decode, table.concat(out, '\n'))
      if status ~= 2 and ok and type(report) == 'table' then
        local items, summary = M.items(report, kvt)
        show(items, title, summary)
      else
        -- The test file does not read: its faults; or btest said why it did not run.
        local items = located(err, folder)
        local why = vim.trim(table.concat(err, '\n'))
        show(items, title, #items > 0 and 'the test file does not read' or ('did not run: ' .. why))
      end
    end,
  })
  if not started or id <= 0 then
    vim.g.btest_running = false
    show({}, title, 'cannot run ' .. btest_path() .. ': set vim.g.btest_path')
  end
end

vim.api.nvim_create_user_command('BtestRun', function(opts)
  local file = vim.api.nvim_buf_get_name(0)
  if not file:lower():match('%.kvt$') then
    vim.notify('BtestRun: the current buffer is no test file (.kvt)', vim.log.levels.WARN)
    return
  end
  if vim.bo.modified then vim.cmd('write') end
  M.run(file, opts.args)
end, { nargs = '?', desc = 'run the tests of this .kvt file with btest into the quickfix list' })

return M
