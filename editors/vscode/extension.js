// The Robot BASIC extension: starts the language server bcompile-lsp for .kvb
// files and offers a build task that runs bcompile in the workspace folder,
// with its FILE:LINE:COL: lines read by the "bcompile" problem matcher; the
// debugger (debugger.js) runs a program on the simulator through bsim-dap;
// the tests of .kvt files are in the Test Explorer (testing.js), run by btest,
// and the server reports their faults as it reports a program's.
'use strict';

const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { registerDebugger } = require('./debugger');
const { registerTests } = require('./testing');

let client;

function setting(name) {
  return vscode.workspace.getConfiguration('robotBasic').get(name);
}

// robotBasic.warnings: switches as bcompile takes them ("-Wno-unused", "-w").
function warningSwitches() {
  const switches = setting('warnings');
  return Array.isArray(switches) ? switches.filter((s) => typeof s === 'string') : [];
}

function startServer(context) {
  const command = setting('server.path') || 'bcompile-lsp';
  const serverOptions = { command, args: [], transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ language: 'kvb' }, { language: 'kvt' }],
    outputChannelName: 'Robot BASIC language server',
    // The warning switches, at start and whenever the settings change.
    initializationOptions: { warnings: warningSwitches() },
    synchronize: { configurationSection: 'robotBasic' },
  };
  client = new LanguageClient('robotBasic', 'Robot BASIC', serverOptions, clientOptions);
  client.start().catch((err) => {
    vscode.window.showErrorMessage(
      `Robot BASIC: cannot start ${command} (${err.message}); set robotBasic.server.path.`);
  });
  context.subscriptions.push({ dispose: () => client && client.stop() });
}

// bcompile takes the program's name without ".kvb", relative to the folder
// it runs in, and reads includes relative to that folder too.
function buildTask(folder, program, lines) {
  const definition = { type: 'bcompile', program, lines };
  const args = [...warningSwitches(), program];
  if (lines) args.push('1');
  const exec = new vscode.ProcessExecution(setting('compiler.path') || 'bcompile', args, { cwd: folder.uri.fsPath });
  const task = new vscode.Task(definition, folder, `compile ${program}`, 'bcompile', exec, ['$bcompile']);
  task.group = vscode.TaskGroup.Build;
  return task;
}

function taskProvider() {
  return {
    provideTasks() {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'kvb') return [];
      const folder = vscode.workspace.getWorkspaceFolder(editor.document.uri);
      if (!folder) return [];
      const relative = path.relative(folder.uri.fsPath, editor.document.uri.fsPath).split(path.sep).join('/');
      return [buildTask(folder, relative.replace(/\.kvb$/i, ''), false)];
    },
    resolveTask(task) {
      const d = task.definition;
      if (!d.program || typeof task.scope !== 'object') return undefined;
      return buildTask(task.scope, d.program, d.lines);
    },
  };
}

function activate(context) {
  startServer(context);
  context.subscriptions.push(vscode.tasks.registerTaskProvider('bcompile', taskProvider()));
  registerDebugger(context);
  registerTests(context);
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
