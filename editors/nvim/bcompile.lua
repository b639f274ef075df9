-- Neovim (0.7 or later) set-up for the robot BASIC dialect (.kvb): file type,
-- 8-bit text with CR LF line ends, and the language server bcompile-lsp for
-- every .kvb buffer and every test file (.kvt, file type kvt: the faults of
-- its lines; btest.lua runs its tests). Load it from your init.lua:
--   vim.g.bcompile_lsp_path = '/usr/local/bin/bcompile-lsp'  -- when not on PATH
--   vim.g.bcompile_warnings = { '-Wno-unused' }  -- warning switches as bcompile takes them
--   dofile('/path/to/editors/nvim/bcompile.lua')
-- :BcompileWarnings -Wno-unused -Wpercent  changes the switches of the running servers.
-- Includes are resolved as bcompile resolves them when run in Neovim's
-- working directory: start Neovim in the folder you compile in.
local server = vim.g.bcompile_lsp_path or 'bcompile-lsp'
local group = vim.api.nvim_create_augroup('bcompile', { clear = true })
local clients = {}  -- one server per working directory

-- Sources are ISO-8859-1 text; they are written with the toolchain's CR LF.
local saved_encodings
vim.api.nvim_create_autocmd('BufReadPre', { group = group, pattern = '*.kvb', callback = function()
  saved_encodings = vim.o.fileencodings
  vim.o.fileencodings = 'latin1'
end })
vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, { group = group, pattern = '*.kvb', callback = function()
  if saved_encodings then vim.o.fileencodings = saved_encodings end
  vim.bo.fileencoding = 'latin1'
  vim.bo.fileformat = 'dos'
  vim.bo.filetype = 'kvb'
end })

vim.api.nvim_create_autocmd({ 'BufReadPost', 'BufNewFile' }, { group = group, pattern = '*.kvt', callback = function()
  vim.bo.filetype = 'kvt'
end })

vim.api.nvim_create_autocmd('FileType', { group = group, pattern = { 'kvb', 'kvt' }, callback = function(args)
  vim.bo[args.buf].commentstring = args.match == 'kvt' and '# %s' or '// %s'
  local root = vim.fn.getcwd()
  local id = clients[root]
  if not id or not vim.lsp.get_client_by_id(id) then
    id = vim.lsp.start_client({ name = 'bcompile-lsp', cmd = { server }, root_dir = root,
                                init_options = { warnings = vim.g.bcompile_warnings or {} } })
    clients[root] = id
  end
  if not id then return end
  vim.lsp.buf_attach_client(args.buf, id)
  local map = function(keys, fn) vim.keymap.set('n', keys, fn, { buffer = args.buf }) end
  map('gd', vim.lsp.buf.definition)
  map('gr', vim.lsp.buf.references)
  map('K', vim.lsp.buf.hover)
  map('<leader>o', vim.lsp.buf.document_symbol)
  map('<leader>ca', vim.lsp.buf.code_action)  -- the fix a message names
  vim.keymap.set('i', '<C-k>', vim.lsp.buf.signature_help, { buffer = args.buf })
  vim.bo[args.buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
end })

vim.api.nvim_create_user_command('BcompileWarnings', function(opts)
  vim.g.bcompile_warnings = opts.fargs
  for _, id in pairs(clients) do
    local client = vim.lsp.get_client_by_id(id)
    if client then
      client.notify('workspace/didChangeConfiguration', { settings = { robotBasic = { warnings = opts.fargs } } })
    end
  end
end, { nargs = '*', desc = 'warning switches for bcompile-lsp, as bcompile takes them' })
