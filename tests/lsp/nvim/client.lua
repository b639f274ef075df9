-- A real editor as the server's client: Neovim, headless, opens a program
-- with a fault and checks the diagnostic it shows, a go-to-definition jump,
-- a hover and the quick fix of the fault, the way a user would see them.
--   LSP_PATH=build/bcompile-lsp nvim --headless -n -i NONE -u NONE -c 'luafile client.lua' DIR/fault.kvb
local server = assert(os.getenv('LSP_PATH'), 'LSP_PATH not set')
local failures = 0

local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAIL: ' .. what .. '\n')
  end
end

local function finish()
  if failures > 0 then vim.cmd('cquit 1') end
  io.stdout:write('nvim client: all checks passed\n')
  vim.cmd('qall!')
end

local bufnr = vim.api.nvim_get_current_buf()
local file = vim.api.nvim_buf_get_name(bufnr)
local root = vim.fn.fnamemodify(file, ':h')
check(vim.bo.fileformat == 'dos', 'file read with CR LF line ends')

local client_id = vim.lsp.start_client({ name = 'bcompile-lsp', cmd = { server }, root_dir = root })
check(client_id ~= nil, 'server started')
vim.lsp.buf_attach_client(bufnr, client_id)
local client = vim.lsp.get_client_by_id(client_id)

-- The diagnostics: "print pressed", line 10, names the undeclared variable;
-- before it, on line 9, a warning about "1E3".
local got = vim.wait(30000, function() return #vim.diagnostic.get(bufnr) > 1 end, 20)
check(got, 'diagnostics arrived')
if not got then return finish() end
local function diagnostic(severity)
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    if d.severity == severity then return d end
  end
  return { lnum = -1, col = -1, message = 'none' }
end
local d = diagnostic(vim.diagnostic.severity.ERROR)
check(d.lnum == 9 and d.col == 6, 'error at line 10, column 7, got ' .. (d.lnum + 1) .. ':' .. (d.col + 1))
check(d.message == "undefined variable 'pressed'; did you mean 'presses'?", 'error text, got: ' .. d.message)
local w = diagnostic(vim.diagnostic.severity.WARN)
check(w.lnum == 8 and w.col == 7, 'warning at line 9, column 8, got ' .. (w.lnum + 1) .. ':' .. (w.col + 1))
check(w.message:find("'1E3' is read as 1", 1, true) ~= nil, 'warning text, got: ' .. w.message)
check(w.code == 'number', "the warning's name as its code, got: " .. tostring(w.code))

local function request(method, row, col)
  vim.api.nvim_win_set_cursor(0, { row, col })
  local params = vim.lsp.util.make_position_params(0, client.offset_encoding)
  local replies = vim.lsp.buf_request_sync(bufnr, method, params, 30000) or {}
  local reply = replies[client_id] or {}
  check(reply.err == nil, method .. ' answered without error')
  return reply.result
end

-- Go to definition on the include name opens the included file.
local location = request('textDocument/definition', 5, 12)
check(location ~= nil, 'definition of the include name')
if location then
  vim.lsp.util.jump_to_location(location, client.offset_encoding)
  check(vim.api.nvim_buf_get_name(0):match('lib/helpers%.kvb$') ~= nil,
        'jumped to lib/helpers.kvb, at ' .. vim.api.nvim_buf_get_name(0))
  vim.cmd('buffer ' .. bufnr)
end

-- Go to definition on a variable: the declaration on line 3; hovering it
-- shows the declaration with its place in data memory.
location = request('textDocument/definition', 8, 2)
check(location ~= nil, 'definition of presses')
if location then
  vim.lsp.util.jump_to_location(location, client.offset_encoding)
  local cursor = vim.api.nvim_win_get_cursor(0)
  check(cursor[1] == 3 and cursor[2] == 4, 'jumped to the declaration, at ' .. cursor[1] .. ':' .. cursor[2])
end
local hover = request('textDocument/hover', 8, 2)
check(hover and hover.contents.value:find('var presses int', 1, true)
      and hover.contents.value:find('data address 0, 2 bytes', 1, true), 'hover shows the declaration')

-- Hover on a keyword: its summary from the language reference.
hover = request('textDocument/hover', 10, 2)
check(hover ~= nil and hover.contents.value:find('sends one number or string over the serial line', 1, true),
      'hover on print')

-- The fix the error names, as a code action: applied, the buffer says
-- 'presses' and the error is gone (the warning stays).
vim.api.nvim_win_set_cursor(0, { 10, 6 })
local range_params = vim.lsp.util.make_range_params(0, client.offset_encoding)
range_params.context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(bufnr, 9) }
local replies = vim.lsp.buf_request_sync(bufnr, 'textDocument/codeAction', range_params, 30000) or {}
local actions = (replies[client_id] or {}).result or {}
check(#actions == 1 and actions[1].title == "Change to 'presses'" and actions[1].kind == 'quickfix',
      'one quick fix for the error, got ' .. vim.inspect(actions))
if actions[1] and actions[1].edit then
  vim.lsp.util.apply_workspace_edit(actions[1].edit, client.offset_encoding)
  check(vim.api.nvim_buf_get_lines(bufnr, 9, 10, false)[1] == 'print presses',
        'the fix edited the line, got ' .. vim.api.nvim_buf_get_lines(bufnr, 9, 10, false)[1])
  local fixed = vim.wait(30000, function()
    return #vim.diagnostic.get(bufnr, { severity = vim.diagnostic.severity.ERROR }) == 0
  end, 20)
  check(fixed, 'the error is gone after the fix')
end

finish()
