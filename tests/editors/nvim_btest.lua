-- :BtestRun of editors/nvim/btest.lua in a real Neovim, headless, on a copy
-- of the VS Code extension's fixture (editors/vscode/test/btest), with the
-- real btest: failures at their expectations' lines and the program's
-- statement, :BtestDebug's launch (nvim-dap stood in for), a filter, a
-- test file that does not read (and the language
-- server's diagnostics of it, through bcompile.lua), and no btest.
--   BTEST=build/btest SETUP=editors/nvim/btest.lua FIXTURE=editors/vscode/test/btest \
--   LSP_PATH=build/bcompile-lsp LSP_SETUP=editors/nvim/bcompile.lua \
--     nvim --headless -n -i NONE -u NONE -c 'luafile tests/editors/nvim_btest.lua'
local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAIL: ' .. what .. '\n')
  end
end

local folder = vim.fn.tempname()
local ok, why = pcall(function()
  vim.fn.mkdir(folder, 'p')
  for _, name in ipairs({ 'robot.kvb', 'robot.kvt' }) do
    local fixture = assert(os.getenv('FIXTURE'), 'FIXTURE not set') .. '/' .. name
    vim.fn.writefile(vim.fn.readfile(fixture, 'b'), folder .. '/' .. name, 'b')
  end
  vim.g.btest_path = assert(os.getenv('BTEST'), 'BTEST not set')
  vim.g.bcompile_lsp_path = assert(os.getenv('LSP_PATH'), 'LSP_PATH not set')
  dofile(assert(os.getenv('SETUP'), 'SETUP not set'))
  dofile(assert(os.getenv('LSP_SETUP'), 'LSP_SETUP not set'))
  vim.cmd('edit ' .. folder .. '/robot.kvt')
  local kvt = vim.api.nvim_buf_get_name(0)

  -- :BtestRun ARGS, then the quickfix list as "FILE:LINE:COL:TYPE: TEXT" lines.
  local function run(args)
    vim.cmd('BtestRun ' .. args)
    vim.wait(30000, function() return not vim.g.btest_running end, 20)
    local out = {}
    for _, item in ipairs(vim.fn.getqflist()) do
      local name = vim.fn.fnamemodify(vim.fn.bufname(item.bufnr), ':t')
      table.insert(out, string.format('%s:%d:%d:%s: %s', name, item.lnum, item.col, item.type, item.text))
    end
    return out
  end

  local got = run('')
  local want = {
    "robot.kvt:10:10:E: it runs on: expected motor1 = 60 at 600.000 ms; was motor1 = 0",
    "robot.kvb:8:1:I: it runs on: first failed at 600.000 ms, in task main here",
    "robot.kvt:13:10:E: it [reads] a missing name: unknown variable 'speedd'; did you mean 'speed'?",
  }
  check(vim.deep_equal(got, want), 'every test:\n  ' .. table.concat(got, '\n  '))
  check(vim.g.btest_summary == '3 tests: 1 passed, 1 failed, 1 could not run', 'the summary: ' .. tostring(vim.g.btest_summary))
  check(vim.fn.getqflist({ title = 1 }).title == 'btest robot.kvt', 'the title')
  vim.cmd('wincmd p')  -- back from the quickfix window

  -- :BtestDebug with a stand-in for nvim-dap: the launch of the test under the cursor's failure.
  local launched, notes = {}, {}
  package.loaded.dap = { run = function(config) table.insert(launched, config) end }
  vim.notify = function(message) table.insert(notes, message) end
  local function debug_at(line)
    launched, notes = {}, {}
    vim.api.nvim_win_set_cursor(0, { line, 0 })
    vim.cmd('BtestDebug')
    vim.wait(30000, function() return not vim.g.btest_running end, 20)
    vim.cmd('wincmd p')
    return launched[1]
  end
  local config = debug_at(9)
  check(config and config.type == 'bsim' and config.request == 'launch' and config.program == 'robot.kvb' and
        config.cwd == folder and (config.stopAtInstruction or 0) > 0 and
        vim.trim(table.concat(vim.fn.readfile(config.stimuli), '\n')) == '0 in 2 1', 'the launch of it runs on: ' .. vim.inspect(config))
  check(#vim.fn.getqflist() == 2, 'BtestDebug runs the test under the cursor alone')
  check(debug_at(5) == nil and notes[1]:match('it drives did not fail'), 'a test that passes: ' .. vim.inspect(notes))
  got = debug_at(12) == nil and vim.fn.getqflist() or {}
  check(#got == 1 and got[1].lnum == 13 and notes[1]:match('nothing to debug'),
        'a name with glob characters runs alone, and its fault has nothing to debug: ' .. vim.inspect(notes))

  got = run('drives')
  check(#got == 0 and vim.g.btest_summary == '1 test: 1 passed, 0 failed', 'a filter: ' .. table.concat(got, ' | '))

  vim.api.nvim_buf_set_lines(0, 0, -1, false, { 'test one', '  expct motor1 = 1', 'test two', '  expect motor11 = 1 at 1 s' })
  got = run('')  -- the buffer is written first
  want = {
    "robot.kvt:2:3:E: unknown word 'expct'; did you mean 'expect'?",
    "robot.kvt:4:10:E: no signal 'motor11': the board has motor1 to motor10",
  }
  check(vim.deep_equal(got, want), 'a test file that does not read:\n  ' .. table.concat(got, '\n  '))
  vim.cmd('wincmd p')
  local buf = vim.fn.bufnr(kvt)
  vim.wait(30000, function() return #vim.diagnostic.get(buf) == 2 end, 20)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do table.insert(lines, d.lnum .. ':' .. d.col .. ' ' .. d.message) end
  table.sort(lines)
  check(vim.bo[buf].filetype == 'kvt' and #lines == 2 and lines[1] == "1:2 unknown word 'expct'; did you mean 'expect'?",
        'the server\'s diagnostics of the test file: ' .. table.concat(lines, ' | '))
  check(vim.fn.bufname(vim.fn.getqflist()[1].bufnr) ~= '' and
        vim.fn.fnamemodify(vim.fn.bufname(vim.fn.getqflist()[1].bufnr), ':p') == kvt, 'the faults name the buffer\'s file')

  vim.g.btest_path = folder .. '/no-such-btest'
  got = run('')
  check(#got == 0 and vim.g.btest_summary:match('^cannot run .*no%-such%-btest: set vim.g.btest_path$'),
        'without btest: ' .. tostring(vim.g.btest_summary))
end)
check(ok, tostring(why))
vim.fn.delete(folder, 'rf')
if failures > 0 then vim.cmd('cquit 1') end
io.stdout:write('nvim btest: all checks passed\n')
vim.cmd('qall!')
