// The extension's debugger: bsim-dap runs a .kvb program on the simulator.
// F5 on an open .kvb with no launch.json debugs it (the configuration
// provider fills in the program and the folder); launch.json offers the
// snippets of package.json. The program is compiled in the folder the build
// task uses (the workspace folder, else the program's own), so that includes
// are found as bcompile finds them and the HEX written is the one debugged.
'use strict';

const path = require('path');
const vscode = require('vscode');

const TYPE = 'bsim';

function adapterPath() {
  return vscode.workspace.getConfiguration('robotBasic').get('debugger.path') || 'bsim-dap';
}

function folderFor(folder, program) {
  if (folder && folder.uri) return folder.uri.fsPath;
  const owner = program && vscode.workspace.getWorkspaceFolder(vscode.Uri.file(program));
  return owner ? owner.uri.fsPath : path.dirname(program || '.');
}

const configurationProvider = {
  provideDebugConfigurations() {
    return [{ type: TYPE, request: 'launch', name: 'Debug the open program', program: '${file}' }];
  },

  // An empty configuration is F5 without launch.json: debug the open program.
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'kvb') {
        vscode.window.showInformationMessage('Robot BASIC: open a .kvb program to debug it.');
        return undefined;
      }
      const program = editor.document.uri.fsPath;
      Object.assign(config, { type: TYPE, request: 'launch', name: `Debug ${path.basename(program)}`, program });
    }
    if (!config.program && !config.image) {
      vscode.window.showErrorMessage('Robot BASIC: the launch configuration needs "program" (a .kvb file) or "image".');
      return undefined;
    }
    if (!config.cwd) config.cwd = folderFor(folder, config.program || config.image);
    return config;
  },
};

const adapterFactory = {
  createDebugAdapterDescriptor() {
    return new vscode.DebugAdapterExecutable(adapterPath(), []);
  },
};

function registerDebugger(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider(TYPE, configurationProvider),
    vscode.debug.registerDebugAdapterDescriptorFactory(TYPE, adapterFactory));
}

module.exports = { TYPE, configurationProvider, adapterFactory, registerDebugger };
