-- Drives editors/nvim/btest.lua headless: :Btest on a test file with one
-- failing test fills the quickfix list at the expectation's line; a test file
-- that does not parse gives its located message there.
--   BTEST=... SETUP=.../btest.lua WORK=DIR nvim --headless -n -i NONE -u NONE -c "luafile nvim_btest.lua"
local work = os.getenv('WORK')
vim.g.btest_path = os.getenv('BTEST')
dofile(os.getenv('SETUP'))
local function write(name, text)
  local f = assert(io.open(work .. '/' .. name, 'wb'))
  f:write(text)
  f:close()
end
local failed = false
local function check(what, ok, detail)
  print((ok and 'ok ' or 'FAILED ') .. what .. (ok and '' or (': ' .. vim.inspect(detail))))
  failed = failed or not ok
end

write('robot.kvb', 'main:\nmotor 1, 40\nwaitms 500\nmotor 1, 0\n')
write('robot.kvt', 'test starts\n  expect motor1 = 40 at 100 ms\ntest stops early\n  expect motor1 = 40 at 600 ms\n')
vim.cmd('edit ' .. work .. '/robot.kvb')
vim.cmd('Btest')
local list = vim.fn.getqflist()
check('one failure in the quickfix list', #list == 1, list)
if #list == 1 then
  check('at the expectation', list[1].lnum == 4 and list[1].col == 10, list[1])
  check('with what was there', list[1].text:find('stops early: expected motor1 = 40 at 600.000 ms; was motor1 = 0', 1, true) ~= nil, list[1].text)
  check('in the test file', vim.fn.bufname(list[1].bufnr):match('robot%.kvt$') ~= nil, vim.fn.bufname(list[1].bufnr))
end

write('robot.kvt', 'test broken\n  expect motor11 = 1 at 1 s\n')
vim.cmd('Btest')
list = vim.fn.getqflist()
check('a fault of the test file', #list == 1 and list[1].lnum == 2 and list[1].text:find("no signal 'motor11'", 1, true) ~= nil, list)
print(failed and 'some checks failed' or 'all checks passed')
vim.cmd(failed and 'cquit 1' or 'qall!')
