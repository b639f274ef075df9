-- nvim-dap set-up for the robot BASIC dialect (.kvb): the debug adapter
-- bsim-dap runs a program on the simulator with breakpoints, stepping (also
-- backwards), the tasks as threads and the board's state. Needs the plugin
-- nvim-dap (see docs/debugging.md for the versions: current nvim-dap wants a
-- newer Neovim than Debian 12's 0.7.2). Load it from your init.lua after
-- bcompile.lua, which gives .kvb files their file type:
--   vim.g.bsim_dap_path = '/usr/local/bin/bsim-dap'  -- when not on PATH
--   dofile('/path/to/editors/nvim/bsim_dap.lua')
-- The program is compiled in Neovim's working directory, as bcompile run
-- there would compile it (includes are found there, its files written there).
local ok, dap = pcall(require, 'dap')
if not ok then
  vim.notify('bsim_dap.lua: the plugin nvim-dap is not installed', vim.log.levels.WARN)
  return
end

dap.adapters.bsim = {
  type = 'executable',
  command = vim.g.bsim_dap_path or 'bsim-dap',
  args = { '--stdio' },
}

-- The same launch arguments as the VS Code extension's launch.json entries.
dap.configurations.kvb = {
  {
    type = 'bsim',
    request = 'launch',
    name = 'Debug the open program',
    program = '${file}',
    cwd = '${workspaceFolder}',
  },
  {
    type = 'bsim',
    request = 'launch',
    name = 'Debug the open program with a stimuli file',
    program = '${file}',
    cwd = '${workspaceFolder}',
    stimuli = function()
      return vim.fn.input('Stimuli file: ', vim.fn.getcwd() .. '/', 'file')
    end,
  },
  {
    type = 'bsim',
    request = 'launch',
    name = 'Debug output.kvo',
    image = '${workspaceFolder}/output.kvo',
  },
  {
    type = 'bsim',
    request = 'launch',
    name = 'Debug the open program at a chosen speed',
    program = '${file}',
    cwd = '${workspaceFolder}',
    -- A factor of real time from 0.01 to 1000 (1 is the board's), or "max".
    speed = function()
      local answer = vim.fn.input('Speed (0.01 to 1000, or max): ', '10')
      return tonumber(answer) or answer
    end,
  },
}

-- Keys of nvim-dap's README, for .kvb buffers only.
vim.api.nvim_create_autocmd('FileType', {
  group = vim.api.nvim_create_augroup('bsim_dap', { clear = true }),
  pattern = 'kvb',
  callback = function(args)
    local map = function(keys, fn) vim.keymap.set('n', keys, fn, { buffer = args.buf }) end
    map('<F5>', dap.continue)
    map('<F9>', dap.toggle_breakpoint)
    map('<F10>', dap.step_over)
    map('<F11>', dap.step_into)
    map('<S-F11>', dap.step_out)
    map('<F8>', dap.step_back)
    map('<leader>dr', dap.repl.open)
  end,
})
