-- The Neovim set-up file as a user loads it (editors/nvim/bcompile.lua): the
-- warning switches of vim.g.bcompile_warnings reach the server, and
-- :BcompileWarnings changes them while the program is open.
--   LSP_PATH=build/bcompile-lsp SETUP=editors/nvim/bcompile.lua \
--     nvim --headless -n -i NONE -u NONE -c 'luafile setup.lua'   (in tests/lsp/nvim)
local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAIL: ' .. what .. '\n')
  end
end

vim.g.bcompile_lsp_path = assert(os.getenv('LSP_PATH'), 'LSP_PATH not set')
vim.g.bcompile_warnings = { '-Wno-number' }
dofile(assert(os.getenv('SETUP'), 'SETUP not set'))
vim.cmd('edit fault.kvb')
local bufnr = vim.api.nvim_get_current_buf()

-- The codes of the buffer's diagnostics once `count` of them are there.
local function codes(count)
  vim.wait(30000, function() return #vim.diagnostic.get(bufnr) == count end, 20)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do table.insert(out, tostring(d.code)) end
  table.sort(out)
  return table.concat(out, ' ')
end

check(codes(1) == 'nil', 'the error alone with -Wno-number, got: ' .. codes(1))
vim.cmd('BcompileWarnings')
check(codes(2) == 'nil number', 'the warning back with the defaults, got: ' .. codes(2))
vim.cmd('BcompileWarnings -w')
check(codes(1) == 'nil', 'no warning with -w, got: ' .. codes(1))

if failures > 0 then vim.cmd('cquit 1') end
io.stdout:write('nvim set-up: all checks passed\n')
vim.cmd('qall!')
