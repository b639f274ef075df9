-- Neovim (0.7 or later): :Btest runs the tests of the current .kvt file (or
-- of NAME.kvt beside the current NAME.kvb) with btest and puts every failure
-- into the quickfix list at its expectation's line; a test file that does
-- not parse gives its located messages there instead. Load it from init.lua:
--   vim.g.btest_path = '/usr/local/bin/btest'  -- when not on PATH
--   dofile('/path/to/editors/nvim/btest.lua')
-- :Btest PATTERN runs only the tests whose name matches (btest --filter).
local function test_file()
  local name = vim.api.nvim_buf_get_name(0)
  if name:match('%.kvt$') then return name end
  local beside = name:gsub('%.kvb$', '.kvt')
  if beside ~= name and vim.fn.filereadable(beside) == 1 then return beside end
  return nil
end

-- The quickfix entries of btest's JSON: one per failure.
local function failures(report, folder)
  local items = {}
  for _, t in ipairs(report.tests or {}) do
    for _, f in ipairs(t.failures or {}) do
      local text = f.expected ~= '' and ('expected ' .. f.expected .. '; was ' .. f.actual) or f.actual
      if f.time_ms then text = text .. ' (first at ' .. f.time_ms .. ' ms' ..
                                 (f.place and f.place ~= '' and ', ' .. f.place or '') .. ')' end
      table.insert(items, { filename = folder .. '/' .. t.file, lnum = f.line, col = f.column, type = 'E',
                            text = t.name .. ': ' .. text })
    end
    if #(t.failures or {}) == 0 and t.status ~= 'passed' then
      table.insert(items, { filename = folder .. '/' .. t.file, lnum = t.line, col = 1, type = 'E',
                            text = t.name .. ': ' .. (t.message or t.status) })
    end
  end
  return items
end

-- "FILE:LINE:COL: error: TEXT" lines (a test file that does not parse).
local function located(lines, folder)
  local items = {}
  for _, line in ipairs(lines) do
    local file, lnum, col, kind, text = line:match('^(.-):(%d+):(%d+): (%a+): (.*)$')
    if file then
      table.insert(items, { filename = folder .. '/' .. file, lnum = tonumber(lnum), col = tonumber(col),
                            type = kind == 'warning' and 'W' or 'E', text = text })
    end
  end
  return items
end

vim.api.nvim_create_user_command('Btest', function(opts)
  local file = test_file()
  if not file then
    vim.notify('Btest: no .kvt file here (open one, or NAME.kvb beside NAME.kvt)', vim.log.levels.WARN)
    return
  end
  local folder = vim.fn.fnamemodify(file, ':p:h')
  local cmd = { vim.g.btest_path or 'btest', '--json', vim.fn.fnamemodify(file, ':t') }
  if opts.args ~= '' then table.insert(cmd, 2, '--filter=' .. opts.args) end
  local out, err = {}, {}
  local job = vim.fn.jobstart(cmd, {
    cwd = folder, stdout_buffered = true, stderr_buffered = true,
    on_stdout = function(_, data) out = data end,
    on_stderr = function(_, data) err = data end,
  })
  if job <= 0 then
    vim.notify('Btest: cannot run ' .. cmd[1], vim.log.levels.ERROR)
    return
  end
  local status = vim.fn.jobwait({ job })[1]
  local items = located(err, folder)
  local ok, report = pcall(vim.fn.json_decode, table.concat(out, '\n'))
  if ok and type(report) == 'table' then vim.list_extend(items, failures(report, folder)) end
  vim.fn.setqflist({}, ' ', { title = 'btest ' .. vim.fn.fnamemodify(file, ':t'), items = items })
  if #items > 0 then vim.cmd('copen | wincmd p') end  -- the list shown, the cursor left where it was
  local count = ok and type(report) == 'table' and #(report.tests or {}) or 0
  vim.notify(string.format('Btest: %d tests, exit status %d, %d in the quickfix list', count, status, #items))
end, { nargs = '?', desc = 'run the tests of this .kvt file into the quickfix list' })
