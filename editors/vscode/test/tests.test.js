// The extension's Test Explorer without VS Code: tests.js loaded under Node
// with a stub `vscode` module that keeps the test items and records the
// run's calls, over a scratch folder of a program and its tests run by the
// real btest.
//   node test/tests.test.js BTEST
'use strict';

const assert = require('assert');
const fs = require('fs');
const Module = require('module');
const os = require('os');
const path = require('path');

const here = path.join(__dirname, '..');
const btest = process.argv[2];

// ---- the stub ----
class Collection {
  constructor(parent) { this.map = new Map(); this.parent = parent; }
  add(item) { item.parent = this.parent; this.map.set(item.id, item); }
  get(id) { return this.map.get(id); }
  delete(id) { this.map.delete(id); }
  replace(items) { this.map.clear(); items.forEach((i) => this.add(i)); }
  forEach(f) { [...this.map.values()].forEach(f); }
  get size() { return this.map.size; }
}
const calls = { runs: [], debug: [], profiles: [] };
const stub = {
  settings: { 'robotBasic.btest.path': btest },
  files: [],
  workspace: {
    getConfiguration: (section) => ({ get: (key) => stub.settings[`${section}.${key}`] }),
    getWorkspaceFolder: (uri) => ({ uri: { fsPath: path.dirname(uri.fsPath) } }),
    findFiles: async () => stub.files,
    createFileSystemWatcher: () => ({ onDidCreate() {}, onDidChange() {}, onDidDelete() {}, dispose() {} }),
  },
  tests: {
    createTestController: (id, label) => {
      const controller = {
        id, label, items: new Collection(undefined),
        createTestItem: (itemId, itemLabel, uri) => {
          const item = { id: itemId, label: itemLabel, uri };
          item.children = new Collection(item);
          return item;
        },
        createRunProfile: (name, kind, handler) => calls.profiles.push({ name, kind, handler }),
        createTestRun: () => {
          const run = { log: [] };
          for (const what of ['started', 'passed', 'failed', 'errored', 'skipped'])
            run[what] = (item, messages) => run.log.push({ what, id: item.label, messages });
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
  Position: class { constructor(line, character) { this.line = line; this.character = character; } },
  Range: class { constructor(start, end) { this.start = start; this.end = end; } },
  Location: class { constructor(uri, at) { this.uri = uri; this.range = at; } },
  debug: { startDebugging: async (folder, config) => { calls.debug.push({ folder, config }); return true; } },
};
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return stub;
  return load.call(this, request, ...rest);
};

const { registerTests } = require(path.join(here, 'tests.js'));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'btest_vscode_'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
fs.writeFileSync(path.join(dir, 'robot.kvb'), 'var n int\nmain:\nmotor 1, 40\nwaitms 500\nn = 2\nmotor 1, 0\n');
fs.writeFileSync(path.join(dir, 'robot.kvt'),
  'test starts\n  expect motor1 = 40 at 100 ms\n\ntest stops too late\n  expect motor1 = 0 at 400 ms\n');
const uri = { fsPath: path.join(dir, 'robot.kvt'), toString: () => `file://${path.join(dir, 'robot.kvt')}` };
stub.files = [uri];

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAILED ${name}\n${e.stack}`);
  }
}

(async () => {
  const context = { subscriptions: [] };
  const tests = registerTests(context);
  await check('finds the .kvt files and lists their tests at their lines', async () => {
    await tests.controller.resolveHandler(undefined);
    const file = tests.controller.items.get(uri.toString());
    assert.ok(file, 'the file is an item');
    const names = [];
    file.children.forEach((c) => names.push([c.label, c.range.start.line]));
    assert.deepStrictEqual(names, [['starts', 0], ['stops too late', 3]]);
    assert.deepStrictEqual(calls.profiles.map((p) => p.kind), [1, 2]);
  });

  await check('a run marks a failure at its expectation, with what was there', async () => {
    const run = calls.profiles.find((p) => p.kind === 1);
    await run.handler({ include: undefined, exclude: [] }, { isCancellationRequested: false });
    const log = calls.runs[calls.runs.length - 1].log.filter((l) => l.what !== 'started');
    assert.deepStrictEqual(log.map((l) => [l.what, l.id]), [['passed', 'starts'], ['failed', 'stops too late']]);
    const [message] = log[1].messages;
    assert.match(message.message, /^expected motor1 = 0 at 400\.000 ms; was motor1 = 40\nfirst failed at 400 ms/);
    assert.strictEqual(message.location.range.line, 4);
    assert.strictEqual(message.location.range.character, 9);
    assert.strictEqual(calls.debug.length, 0);
  });

  await check('Debug Test starts bsim-dap stopped where the test first failed', async () => {
    const file = tests.controller.items.get(uri.toString());
    const item = file.children.get(`${uri.toString()}\nstops too late`);
    const debug = calls.profiles.find((p) => p.kind === 2);
    await debug.handler({ include: [item], exclude: [] }, { isCancellationRequested: false });
    assert.strictEqual(calls.debug.length, 1);
    const { config } = calls.debug[0];
    assert.strictEqual(config.type, 'bsim');
    assert.strictEqual(config.program, 'robot.kvb');
    assert.strictEqual(fs.realpathSync(config.cwd), fs.realpathSync(dir));
    assert.ok(config.stopAtInstruction > 0, JSON.stringify(config));
  });

  await check('a test file that does not parse is an error on its item', async () => {
    fs.writeFileSync(path.join(dir, 'robot.kvt'), 'test broken\n  expect motor11 = 1 at 1 s\n');
    const item = await tests.refresh(uri);
    assert.match(item.error, /robot\.kvt:2:10: error: no signal 'motor11'/);
  });
  process.exitCode = failures ? 1 : 0;
})();
