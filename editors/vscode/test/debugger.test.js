// The extension's debugger without VS Code: debugger.js and extension.js
// loaded under Node with a stub `vscode` module, and package.json's
// debugger entry checked against the launch arguments bsim-dap reads.
//   node test/debugger.test.js BSIM_DAP
'use strict';

const assert = require('assert');
const cp = require('child_process');
const Module = require('module');
const path = require('path');

const here = path.join(__dirname, '..');
const adapter = process.argv[2];
const manifest = require(path.join(here, 'package.json'));

// ---- the stub: what the code under test asks of VS Code, recorded ----
const calls = { info: [], error: [], providers: {}, factories: {} };
const stub = {
  settings: {},
  activeTextEditor: undefined,
  folders: [],
  workspace: {
    getConfiguration: (section) => ({ get: (key) => stub.settings[`${section}.${key}`] }),
    getWorkspaceFolder: (uri) => stub.folders.find((f) => uri.fsPath.startsWith(f.uri.fsPath + path.sep)),
    // What the Test Explorer part asks at activation (test/testing.test.js tests it).
    textDocuments: [],
    createFileSystemWatcher: () => ({ onDidCreate() {}, onDidChange() {}, onDidDelete() {}, dispose() {} }),
    onDidOpenTextDocument: () => ({ dispose() {} }),
    onDidChangeTextDocument: () => ({ dispose() {} }),
  },
  tests: { createTestController: () => ({ items: {}, createRunProfile() {}, dispose() {} }) },
  TestRunProfileKind: { Run: 1, Debug: 2 },
  window: {
    get activeTextEditor() { return stub.activeTextEditor; },
    showInformationMessage: (m) => calls.info.push(m),
    showErrorMessage: (m) => calls.error.push(m),
  },
  Uri: { file: (p) => ({ fsPath: p }) },
  DebugAdapterExecutable: class { constructor(command, args) { this.command = command; this.args = args; } },
  debug: {
    registerDebugConfigurationProvider: (type, p) => { calls.providers[type] = p; return { dispose() {} }; },
    registerDebugAdapterDescriptorFactory: (type, f) => { calls.factories[type] = f; return { dispose() {} }; },
  },
  tasks: { registerTaskProvider: () => ({ dispose() {} }) },
};
class LanguageClient { start() { return Promise.resolve(); } stop() { return Promise.resolve(); } }
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return stub;
  if (request === 'vscode-languageclient/node') return { LanguageClient, TransportKind: { stdio: 0 } };
  return load.call(this, request, ...rest);
};

const extension = require(path.join(here, 'extension.js'));
const { TYPE } = require(path.join(here, 'debugger.js'));
const context = { subscriptions: [] };
extension.activate(context);
const provider = calls.providers[TYPE];
const factory = calls.factories[TYPE];
const editor = (file, languageId = 'kvb') => ({ document: { uri: { fsPath: file }, languageId } });
const workspace = { uri: { fsPath: '/work/robot' } };
let failures = 0;
function check(name, body) {
  calls.info = [];
  calls.error = [];
  try {
    body();
    console.log(`ok ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED ${name}\n${e.stack}`);
  }
}

check('activation registers the provider and the adapter factory for the type of package.json', () => {
  const [debuggerEntry] = manifest.contributes.debuggers;
  assert.strictEqual(debuggerEntry.type, TYPE);
  assert.ok(provider && factory);
});

check('F5 with no launch.json debugs the open .kvb in its workspace folder', () => {
  stub.folders = [workspace];
  stub.activeTextEditor = editor('/work/robot/lib/drive.kvb');
  const config = provider.resolveDebugConfiguration(undefined, {});
  assert.deepStrictEqual(config, { type: TYPE, request: 'launch', name: 'Debug drive.kvb',
                                   program: '/work/robot/lib/drive.kvb', cwd: '/work/robot' });
});

check('outside a workspace the program is compiled in its own folder', () => {
  stub.folders = [];
  stub.activeTextEditor = editor('/tmp/one/blink.kvb');
  assert.strictEqual(provider.resolveDebugConfiguration(undefined, {}).cwd, '/tmp/one');
});

check('F5 with no .kvb open says so and starts nothing', () => {
  stub.activeTextEditor = editor('/work/robot/notes.txt', 'plaintext');
  assert.strictEqual(provider.resolveDebugConfiguration(undefined, {}), undefined);
  assert.strictEqual(calls.info.length, 1);
  stub.activeTextEditor = undefined;
  assert.strictEqual(provider.resolveDebugConfiguration(undefined, {}), undefined);
});

check('a launch.json entry keeps its own values and gets the folder it lacks', () => {
  const given = { type: TYPE, request: 'launch', name: 'x', program: '/w/a.kvb', stimuli: '/w/s.txt', cwd: '/w/sub' };
  assert.deepStrictEqual(provider.resolveDebugConfiguration(workspace, { ...given }), given);
  const noCwd = provider.resolveDebugConfiguration(workspace, { type: TYPE, request: 'launch', name: 'x', image: '/w/output.kvo' });
  assert.strictEqual(noCwd.cwd, '/work/robot');
});

check('an entry with neither program nor image is refused with a message', () => {
  assert.strictEqual(provider.resolveDebugConfiguration(workspace, { type: TYPE, request: 'launch', name: 'x' }), undefined);
  assert.match(calls.error[0], /"program"/);
});

check('the adapter is the setting robotBasic.debugger.path, else bsim-dap on PATH', () => {
  stub.settings = {};
  assert.strictEqual(factory.createDebugAdapterDescriptor({}).command, 'bsim-dap');
  stub.settings = { 'robotBasic.debugger.path': '/opt/bin/bsim-dap' };
  assert.strictEqual(factory.createDebugAdapterDescriptor({}).command, '/opt/bin/bsim-dap');
  assert.strictEqual(manifest.contributes.configuration.properties['robotBasic.debugger.path'].default, 'bsim-dap');
});

check('package.json offers exactly the launch arguments bsim-dap reads', () => {
  const read = cp.execFileSync(adapter, ['--launch-arguments'], { encoding: 'utf8' }).trim().split('\n').sort();
  const [entry] = manifest.contributes.debuggers;
  const offered = Object.keys(entry.configurationAttributes.launch.properties).sort();
  assert.deepStrictEqual(offered, read);
  const known = new Set(['type', 'request', 'name', ...read]);
  const bodies = [...entry.initialConfigurations, ...entry.configurationSnippets.map((s) => s.body),
                  ...provider.provideDebugConfigurations()];
  for (const body of bodies) {
    assert.strictEqual(body.type, TYPE);
    for (const key of Object.keys(body)) assert.ok(known.has(key), `unknown launch argument ${key}`);
    assert.ok(body.program || body.image, JSON.stringify(body));
  }
  assert.ok(entry.configurationSnippets.some((s) => s.body.stimuli), 'a snippet with a stimuli file');
});

check('breakpoints are allowed in .kvb files', () => {
  assert.ok(manifest.contributes.breakpoints.some((b) => b.language === 'kvb'));
  assert.ok(manifest.contributes.debuggers[0].languages.includes('kvb'));
});

if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
console.log('all checks passed');
