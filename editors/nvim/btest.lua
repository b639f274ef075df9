-- Neovim (0.7 or later): :BtestRun runs the tests of the current test file
-- (.kvt) through btest and puts what failed into the quickfix list: each
-- failure at its expectation's line, then the program's statement at the
-- time it first failed; a test file that does not read gives its faults.
-- Load it from your init.lua:
--   vim.g.btest_path = '/usr/local/bin/btest'  -- when not on PATH
--   dofile('/path/to/editors/nvim/btest.lua')
-- :BtestRun            every test of the file
-- :BtestRun PATTERN    those btest --filter PATTERN takes (a glob, or a word of the name)
-- :BtestDebug          the test under the cursor, and when it fails the debugger
--                      (nvim-dap with bsim_dap.lua) stopped where it first failed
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
  local count = #(report.tests or {})
  local summary = string.format('%d %s: %d passed, %d failed', count, count == 1 and 'test' or 'tests', counts.passed,
                                counts.failed)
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
-- empty) in its folder, then fills the quickfix list and hands the report
-- to `after`, when given.
function M.run(kvt, filter, after)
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
        if after then after(report) end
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

-- --filter takes a glob, or a word the name contains: a name with glob
-- characters is escaped to match itself alone.
local function filter_for(name)
  if not name:find('[%*%?%[]') then return name end
  return (name:gsub('[\\%*%?%[%]]', '\\%0'))
end

-- The current buffer's test file, written; nil (and a warning) when it is none.
local function current_test_file(command)
  local file = vim.api.nvim_buf_get_name(0)
  if not file:lower():match('%.kvt$') then
    vim.notify(command .. ': the current buffer is no test file (.kvt)', vim.log.levels.WARN)
    return nil
  end
  if vim.bo.modified then vim.cmd('write') end
  return file
end

vim.api.nvim_create_user_command('BtestRun', function(opts)
  local file = current_test_file('BtestRun')
  if file then M.run(file, opts.args) end
end, { nargs = '?', desc = 'run the tests of this .kvt file with btest into the quickfix list' })

-- The name of the test at or above the cursor, read by btest --list.
local function test_under_cursor(kvt)
  local folder = folder_of(vim.fn.fnamemodify(kvt, ':p'))
  local listed = vim.fn.system('cd ' .. vim.fn.shellescape(folder) .. ' && ' .. vim.fn.shellescape(btest_path()) ..
                               ' --list ' .. vim.fn.shellescape(vim.fn.fnamemodify(kvt, ':t')) .. ' 2>/dev/null')
  local cursor, name = vim.fn.line('.'), nil
  for line, test in listed:gmatch('[^\n]-:(%d+): ([^\n]*)') do
    if tonumber(line) <= cursor then name = test end
  end
  return name
end

-- Runs the test under the cursor into the quickfix list; when it fails,
-- nvim-dap starts bsim-dap with the launch configuration btest gives the
-- failure (the test's inputs, stopped where it first failed).
vim.api.nvim_create_user_command('BtestDebug', function()
  local file = current_test_file('BtestDebug')
  if not file then return end
  local name = test_under_cursor(file)
  if not name then
    vim.notify('BtestDebug: no test at or above the cursor', vim.log.levels.WARN)
    return
  end
  M.run(file, filter_for(name), function(report)
    for _, t in ipairs(report.tests or {}) do
      for _, f in ipairs(t.name == name and t.failures or {}) do
        if type(f.launch) == 'table' then
          local ok, dap = pcall(require, 'dap')
          if not ok then
            vim.notify('BtestDebug: the plugin nvim-dap is not installed', vim.log.levels.WARN)
          else
            dap.run(f.launch)
          end
          return
        end
      end
    end
    vim.notify('BtestDebug: ' .. name .. ' did not fail where the debugger could stop: nothing to debug')
  end)
end, { desc = 'run the test under the cursor and debug its failure with nvim-dap' })

return M
