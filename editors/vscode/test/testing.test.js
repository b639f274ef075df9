// The Test Explorer part of the extension (testing.js) without VS Code: the
// extension activated under Node with a stub `vscode` module, its tests found
// in a copy of test/btest/ and run by the real btest there.
//   node test/testing.test.js BTEST
'use strict';

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const Module = require('module');
const os = require('os');
const path = require('path');

const here = path.join(__dirname, '..');
const btest = path.resolve(process.argv[2] || 'btest');
const manifest = require(path.join(here, 'package.json'));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kvt-explorer-'));
for (const f of ['robot.kvb', 'robot.kvt']) fs.copyFileSync(path.join(__dirname, 'btest', f), path.join(folder, f));

// ---- the stub: what testing.js asks of VS Code, recorded ----
class Collection {
  constructor() { this.map = new Map(); }
  add(item) { this.map.set(item.id, item); }
  delete(id) { this.map.delete(id); }
  replace(items) { this.map = new Map(items.map((i) => [i.id, i])); }
  get(id) { return this.map.get(id); }
  forEach(fn) { [...this.map.values()].forEach(fn); }
  get size() { return this.map.size; }
}
const uri = (p) => ({ fsPath: p, toString: () => `file://${p}` });
const events = {};
const on = (name) => (fn) => { events[name] = fn; return { dispose() {} }; };
const calls = { runs: [], profiles: [], debugged: [], info: [] };
let controller;
const stub = {
  settings: { 'robotBasic.btest.path': btest },
  workspace: {
    getConfiguration: (section) => ({ get: (key) => stub.settings[`${section}.${key}`] }),
    getWorkspaceFolder: () => ({ uri: uri(folder), name: 'robot' }),
    findFiles: async () => fs.readdirSync(folder).filter((f) => f.endsWith('.kvt')).map((f) => uri(path.join(folder, f))),
    textDocuments: [],
    createFileSystemWatcher: () => ({ onDidCreate: on('create'), onDidChange: on('change'), onDidDelete: on('delete'),
                                      dispose() {} }),
    onDidOpenTextDocument: on('open'),
    onDidChangeTextDocument: on('edit'),
  },
  window: { showInformationMessage: (m) => calls.info.push(m), showErrorMessage: () => {} },
  tests: {
    createTestController: (id, label) => {
      controller = {
        id, label, items: new Collection(),
        createTestItem: (itemId, itemLabel, itemUri) => ({ id: itemId, label: itemLabel, uri: itemUri, children: new Collection() }),
        createRunProfile: (name, kind, handler, isDefault) => calls.profiles.push({ name, kind, handler, isDefault }),
        createTestRun: (request) => {
          const run = { request, startedList: [], results: {}, output: '', ended: false };
          const result = (status) => (item, messages) => {
            run.results[item.label] = { status, messages: [].concat(messages || []) };
          };
          Object.assign(run, { passed: result('passed'), failed: result('failed'), errored: result('errored'),
                               skipped: result('skipped'), started: (item) => run.startedList.push(item.label) });
          run.appendOutput = (text) => { run.output += text; };
          run.end = () => { run.ended = true; };
          calls.runs.push(run);
          return run;
        },
        dispose() {},
      };
      return controller;
    },
  },
  TestRunProfileKind: { Run: 1, Debug: 2 },
  TestMessage: class { constructor(message) { this.message = message; } },
  Position: class { constructor(line, character) { Object.assign(this, { line, character }); } },
  Range: class { constructor(l1, c1, l2, c2) { this.start = { line: l1, character: c1 }; this.end = { line: l2, character: c2 }; } },
  Location: class { constructor(u, at) { this.uri = u; this.at = at; } },
  Uri: { file: uri },
  DebugAdapterExecutable: class {},
  debug: {
    registerDebugConfigurationProvider: () => ({ dispose() {} }),
    registerDebugAdapterDescriptorFactory: () => ({ dispose() {} }),
    startDebugging: async (workspaceFolder, config) => { calls.debugged.push({ workspaceFolder, config }); return true; },
  },
  tasks: { registerTaskProvider: () => ({ dispose() {} }) },
};
class LanguageClient {
  constructor(id, name, server, options) { calls.clientOptions = options; }
  start() { return Promise.resolve(); }
  stop() { return Promise.resolve(); }
}
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return stub;
  if (request === 'vscode-languageclient/node') return { LanguageClient, TransportKind: { stdio: 0 } };
  return load.call(this, request, ...rest);
};

const { testsIn, filterFor } = require(path.join(here, 'testing.js'));
require(path.join(here, 'extension.js')).activate({ subscriptions: [] });

let failures = 0;
async function check(name, body) {
  calls.info = [];
  calls.debugged = [];
  try {
    await body();
    console.log(`ok ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED ${name}\n${e.stack}`);
  }
}

const kvt = path.join(folder, 'robot.kvt');
const fileItem = () => controller.items.get(`file://${kvt}`);
const testItem = (name) => fileItem().children.get(`file://${kvt}#${name}`);
const profile = (kind) => calls.profiles.find((p) => p.kind === kind);
async function runWith(kind, include) {
  await profile(kind).handler({ include, exclude: [] }, { isCancellationRequested: false, onCancellationRequested() {} });
  const run = calls.runs[calls.runs.length - 1];
  assert.ok(run.ended, 'the run is ended');
  return run;
}
// btest --list on a text, in a folder of its own (not the workspace's).
const scratch = path.join(folder, 'scratch');
fs.mkdirSync(scratch);
function btestList(text, ...options) {
  fs.writeFileSync(path.join(scratch, 'list.kvt'), text);
  const out = cp.execFileSync(btest, ['--list', ...options, 'list.kvt'], { cwd: scratch, encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((l) => {
    const m = /^list\.kvt:(\d+): (.*)$/.exec(l);
    return { line: Number(m[1]) - 1, name: m[2] };
  });
}

(async () => {
  await check('test lines are read as btest reads them', () => {
    const texts = [
      'test plain name\n  expect motor1 = 0 at 1 s\n',
      'TEST Upper Case   # a comment\r\n  expect motor1 = 0 at 1 s\r\nTest  "quoted # not a comment"\r\n  expect out1 = 0 at 1 s\r\n',
      '\ttest "esc \\" \\x41 \\\\ end"\r  expect out1 = 0 at 1 s\r# test not a test\r',
      'run 2 s\n\n  test   spaced  inside   \n  expect always out1 = 0\n  expect serial "test x" by 1 s\n',
    ];
    for (const text of texts) {
      const ours = testsIn(text).map(({ name, line }) => ({ name, line }));
      assert.deepStrictEqual(ours, btestList(text), JSON.stringify(text));
    }
    // Names btest refuses are left to its message.
    assert.deepStrictEqual(testsIn('test\ntest "open\ntest a\ntest a\n').map((t) => t.name), ['a']);
  });

  await check('a name with glob characters filters to itself alone, a plain one is a word of the name', () => {
    const names = ['it [reads] a missing name', 'it r a missing name', 'a*b?c', 'axbyc'];
    const text = names.map((n) => `test ${n}\n  expect out1 = 0 at 1 s\n`).join('');
    for (const name of ['it [reads] a missing name', 'a*b?c'])
      assert.deepStrictEqual(btestList(text, '--filter', filterFor(name)).map((t) => t.name), [name]);
    assert.strictEqual(filterFor('it drives'), 'it drives');
  });

  await check('the extension contributes the kvt language, the btest setting and both run profiles', () => {
    const lang = manifest.contributes.languages.find((l) => l.id === 'kvt');
    assert.deepStrictEqual(lang.extensions, ['.kvt']);
    assert.ok(manifest.contributes.grammars.some((g) => g.language === 'kvt' && fs.existsSync(path.join(here, g.path))));
    assert.ok(fs.existsSync(path.join(here, lang.configuration)));
    assert.strictEqual(manifest.contributes.configuration.properties['robotBasic.btest.path'].default, 'btest');
    assert.ok(manifest.activationEvents.includes('workspaceContains:**/*.kvt'));
    assert.deepStrictEqual(calls.profiles.map((p) => [p.name, p.kind]), [['Run Test', 1], ['Debug Test', 2]]);
    assert.ok(calls.clientOptions.documentSelector.some((s) => s.language === 'kvt'), 'the server sees .kvt files');
  });

  await check('the workspace\'s test files are listed with their tests at their lines, and follow the editor', async () => {
    await controller.resolveHandler(undefined);
    const tests = [];
    fileItem().children.forEach((t) => tests.push([t.label, t.range.start.line, t.uri.fsPath]));
    assert.deepStrictEqual(tests, [['it drives', 3, kvt], ['it runs on', 6, kvt], ['it [reads] a missing name', 11, kvt]]);
    const doc = { uri: uri(kvt), languageId: 'kvt', getText: () => '# typed\ntest only one\n' };
    events.edit({ document: doc });
    assert.deepStrictEqual([...fileItem().children.map.values()].map((t) => [t.label, t.range.start.line]), [['only one', 1]]);
    events.edit({ document: { uri: uri(path.join(folder, 'robot.kvb')), languageId: 'kvb', getText: () => 'test x' } });
    assert.strictEqual(controller.items.size, 1, 'a program is no test file');
    events.change(uri(kvt));  // saved: read from disk again
    assert.strictEqual(fileItem().children.size, 3);
    events.delete(uri(kvt));
    assert.strictEqual(controller.items.size, 0);
    events.create(uri(kvt));
    assert.strictEqual(fileItem().children.size, 3);
  });

  await check('a run marks each test: passed, failed at its expectation\'s line, could not run at the name it lacks', async () => {
    const run = await runWith(1, undefined);
    assert.deepStrictEqual(run.startedList, ['it drives', 'it runs on', 'it [reads] a missing name']);
    assert.strictEqual(run.results['it drives'].status, 'passed');
    const failed = run.results['it runs on'];
    assert.strictEqual(failed.status, 'failed');
    assert.strictEqual(failed.messages.length, 1);
    const [message] = failed.messages;
    assert.deepStrictEqual([message.location.uri.fsPath, message.location.at.line, message.location.at.character], [kvt, 9, 9]);
    assert.match(message.message, /^expected motor1 = 60 at 600\.000 ms; was motor1 = 0\nfirst failed at 600\.000 ms, in task main at robot\.kvb:8\nlog:\n/);
    assert.match(message.message, /> here, at 600\.000 ms/);
    const error = run.results['it [reads] a missing name'];
    assert.strictEqual(error.status, 'errored');
    assert.strictEqual(error.messages[0].location.at.line, 12);
    assert.match(error.messages[0].message, /unknown variable 'speedd'; did you mean 'speed'\?/);
  });

  await check('one test asked for runs alone, even when its name holds glob characters', async () => {
    const run = await runWith(1, [testItem('it [reads] a missing name')]);
    assert.deepStrictEqual(run.startedList, ['it [reads] a missing name']);
    assert.deepStrictEqual(Object.keys(run.results), ['it [reads] a missing name']);
    const excluded = await profile(1).handler({ include: [fileItem()], exclude: [testItem('it runs on')] },
                                              { isCancellationRequested: false, onCancellationRequested() {} });
    assert.strictEqual(excluded, undefined);
    assert.deepStrictEqual(Object.keys(calls.runs[calls.runs.length - 1].results), ['it drives', 'it [reads] a missing name']);
  });

  await check('Debug Test starts bsim-dap stopped where the expectation first failed, with the test\'s inputs', async () => {
    const run = await runWith(2, [testItem('it runs on')]);
    assert.strictEqual(run.results['it runs on'].status, 'failed');
    assert.strictEqual(calls.debugged.length, 1);
    const { workspaceFolder, config } = calls.debugged[0];
    assert.strictEqual(workspaceFolder.uri.fsPath, folder);
    assert.strictEqual(config.type, 'bsim');
    assert.strictEqual(config.request, 'launch');
    assert.strictEqual(path.resolve(config.cwd, config.program), path.join(folder, 'robot.kvb'));
    assert.ok(Number.isInteger(config.stopAtInstruction) && config.stopAtInstruction > 0, JSON.stringify(config));
    assert.strictEqual(fs.readFileSync(config.stimuli, 'utf8').trim(), '0 in 2 1');
    const offered = manifest.contributes.debuggers[0].configurationAttributes.launch.properties;
    for (const key of Object.keys(config))
      assert.ok(['type', 'request', 'name'].includes(key) || offered[key], `launch argument ${key} unknown to package.json`);
    await runWith(2, [testItem('it drives')]);
    assert.strictEqual(calls.debugged.length, 1, 'a test that passed starts no debugger');
    assert.match(calls.info[0], /nothing to debug/);
  });

  await check('a test file that does not read marks its tests with its located faults; unsaved text is saved first', async () => {
    const text = 'test one\n  expct motor1 = 1\ntest two\n  expect motor11 = 1 at 1 s\n';
    const doc = { uri: uri(kvt), languageId: 'kvt', isDirty: true, getText: () => text,
                  save: async () => { fs.writeFileSync(kvt, text); doc.isDirty = false; return true; } };
    stub.workspace.textDocuments = [doc];
    events.edit({ document: doc });
    const run = await runWith(1, undefined);
    stub.workspace.textDocuments = [];
    assert.strictEqual(doc.isDirty, false);
    assert.deepStrictEqual(Object.keys(run.results), ['one', 'two']);
    const { status, messages } = run.results.two;
    assert.strictEqual(status, 'errored');
    assert.deepStrictEqual(messages.map((m) => [m.location.at.line, m.location.at.character]), [[1, 2], [3, 9]]);
    assert.match(messages[0].message, /^error: unknown word 'expct'; did you mean 'expect'\?$/);
    assert.match(run.output, /robot\.kvt:2:3: error/);
  });

  await check('without btest each test says how to point at it', async () => {
    stub.settings['robotBasic.btest.path'] = path.join(folder, 'no-such-btest');
    const run = await runWith(1, undefined);
    stub.settings['robotBasic.btest.path'] = btest;
    for (const r of Object.values(run.results)) {
      assert.strictEqual(r.status, 'errored');
      assert.match(r.messages[0].message, /cannot run .*no-such-btest.*set robotBasic\.btest\.path/);
    }
  });

  fs.rmSync(folder, { recursive: true, force: true });
  if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
  console.log('all checks passed');
})();
