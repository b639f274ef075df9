// bsim-dap driven headless by the protocol's own test client, as an editor
// drives it. Each test copies the fixture programs into a fresh folder (the
// adapter writes bcompile's files where it compiles).
//   BSIM_DAP=build/bsim-dap BSIM=build/bsim BCOMPILE=build/bcompile mocha adapter.test.js
'use strict';

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ADAPTER = process.env.BSIM_DAP;
const BSIM = process.env.BSIM;
const BCOMPILE = process.env.BCOMPILE;
const FIXTURE = path.join(__dirname, 'fixture');

// Lines of fixture/main.kvb and fixture/lib/util.kvb the tests stop at.
const MAIN = { label: 19, comment: 21, sum: 22, store: 23, next: 24, printTotal: 26 };
const TASK_BODY = 12;   // n = n + 1
const UTIL_BODY = 4;    // r = v * 2

function freshFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bsim-dap-'));
  fs.cpSync(FIXTURE, dir, { recursive: true });
  return fs.realpathSync(dir);
}

describe('bsim-dap', function () {
  this.timeout(20000);
  let dc, dir, outputs, queued, waiting;

  // Events are queued from the start, so that a test waiting for one that
  // came before it asked still gets it.
  const EVENTS = ['initialized', 'stopped', 'exited', 'terminated', 'thread', 'continued', 'breakpoint'];
  function nextEvent(type) {
    if (queued[type].length) return Promise.resolve(queued[type].shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no '${type}' event within 10 s`)), 10000);
      waiting[type].push((e) => { clearTimeout(timer); resolve(e); });
    });
  }

  beforeEach(async () => {
    dir = freshFolder();
    dc = new DebugClient(ADAPTER, '--stdio', 'bsim');
    dc.defaultTimeout = 10000;
    outputs = [];
    queued = {};
    waiting = {};
    for (const type of EVENTS) {
      queued[type] = [];
      waiting[type] = [];
      dc.on(type, (e) => (waiting[type].length ? waiting[type].shift()(e) : queued[type].push(e)));
    }
    dc.on('output', (e) => outputs.push(e.body));
    await dc.start();
  });

  afterEach(async () => {
    await dc.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const file = (name) => path.join(dir, name);
  // As fast as it goes: the tests' programs are not watched.
  const launchArgs = (program, extra) => ({ program: file(program), cwd: dir, speed: 'max', ...extra });

  // initialize, launch, the given breakpoints, configurationDone; resolves
  // with the breakpoints' responses.
  async function start(program, breakpoints = {}, extra = {}) {
    await dc.initializeRequest();
    const launched = dc.launchRequest(launchArgs(program, extra));
    await nextEvent('initialized');
    const answers = {};
    for (const [name, lines] of Object.entries(breakpoints)) {
      const r = await dc.setBreakpointsRequest({ source: { path: file(name) }, breakpoints: lines.map((line) => ({ line })) });
      answers[name] = r.body.breakpoints;
    }
    await launched;
    await dc.configurationDoneRequest();
    return answers;
  }

  async function stopped(reason) {
    const e = await nextEvent('stopped');
    if (reason) assert.strictEqual(e.body.reason, reason, JSON.stringify(e.body));
    return e.body;
  }

  async function top(threadId = 1) {
    const r = await dc.stackTraceRequest({ threadId });
    return r.body.stackFrames;
  }

  async function scope(frameId, name) {
    const scopes = (await dc.scopesRequest({ frameId })).body.scopes;
    const s = scopes.find((x) => x.name === name);
    assert.ok(s, `no scope ${name}`);
    return s.variablesReference;
  }

  async function values(variablesReference) {
    const vars = (await dc.variablesRequest({ variablesReference })).body.variables;
    return Object.fromEntries(vars.map((v) => [v.name, v.value]));
  }

  // Everything a stop shows of the main program: place, time, globals, board.
  async function state() {
    const frames = await top();
    return {
      frames: frames.map((f) => [f.name, f.line, f.column]),
      globals: await values(await scope(frames[0].id, 'Globals')),
      board: await values(await scope(frames[0].id, 'Board')),
    };
  }

  describe('breakpoints', () => {
    it('stop in the main file and in an include, with path and line echoed', async () => {
      const answers = await start('main.kvb', { 'main.kvb': [MAIN.comment], 'lib/util.kvb': [UTIL_BODY] });
      const [onComment] = answers['main.kvb'];
      assert.strictEqual(onComment.verified, true);
      assert.strictEqual(onComment.line, MAIN.sum, 'a comment line moves to the next statement');
      assert.strictEqual(onComment.source.path, file('main.kvb'));
      assert.strictEqual(answers['lib/util.kvb'][0].source.path, file('lib/util.kvb'));

      const first = await stopped('breakpoint');
      assert.deepStrictEqual(first.hitBreakpointIds, [onComment.id]);
      let frames = await top();
      assert.strictEqual(frames[0].source.path, file('main.kvb'));
      assert.strictEqual(frames[0].line, MAIN.sum);
      assert.ok(frames[0].column >= 1);

      await dc.continueRequest({ threadId: 1 });
      await stopped('breakpoint');
      frames = await top();
      assert.strictEqual(frames[0].source.path, file('lib/util.kvb'));
      assert.strictEqual(frames[0].line, UTIL_BODY);
      assert.strictEqual(frames[0].name, 'twice');
    });

    it('outside the program are not verified', async () => {
      fs.writeFileSync(file('other.kvb'), 'main:\r\n');
      const answers = await start('main.kvb', { 'other.kvb': [1], 'main.kvb': [9999] });
      assert.strictEqual(answers['other.kvb'][0].verified, false);
      assert.strictEqual(answers['main.kvb'][0].verified, false);
      assert.strictEqual((await nextEvent('terminated')).event, 'terminated');
    });

    it('with a condition, a hit count and a log message', async () => {
      await dc.initializeRequest();
      const launched = dc.launchRequest(launchArgs('main.kvb'));
      await nextEvent('initialized');
      await launched;
      await dc.setBreakpointsRequest({
        source: { path: file('main.kvb') },
        breakpoints: [{ line: MAIN.sum, condition: 'count = 2' },
                      { line: MAIN.store, hitCondition: '3' },
                      { line: MAIN.printTotal, logMessage: 'total is {total}' }],
      });
      await dc.configurationDoneRequest();
      await stopped('breakpoint');
      assert.strictEqual((await values(await scope((await top())[0].id, 'Globals'))).count, '2');
      await dc.continueRequest({ threadId: 1 });
      await stopped('breakpoint');
      assert.strictEqual((await top())[0].line, MAIN.store);
      assert.strictEqual((await values(await scope((await top())[0].id, 'Globals'))).count, '3');
      await dc.continueRequest({ threadId: 1 });
      await nextEvent('terminated');
      assert.ok(outputs.some((o) => o.output.includes('total is 12')), JSON.stringify(outputs));
    });

    it('by function name', async () => {
      await dc.initializeRequest();
      const launched = dc.launchRequest(launchArgs('main.kvb'));
      await nextEvent('initialized');
      await launched;
      const r = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'twice' }] });
      assert.strictEqual(r.body.breakpoints[0].verified, true);
      await dc.configurationDoneRequest();
      await stopped('function breakpoint');
      assert.strictEqual((await top())[0].name, 'twice');
    });

    it('in a task stop on its thread', async () => {
      await start('main.kvb', { 'main.kvb': [TASK_BODY] });
      const e = await stopped('breakpoint');
      const threads = (await dc.threadsRequest()).body.threads;
      const ticker = threads.find((t) => t.name === 'ticker');
      assert.ok(ticker, JSON.stringify(threads));
      assert.strictEqual(e.threadId, ticker.id);
      assert.strictEqual(e.allThreadsStopped, true);
      assert.notStrictEqual(ticker.id, 1);
      const frames = await top(ticker.id);
      assert.strictEqual(frames[0].line, TASK_BODY);
      assert.strictEqual(frames[frames.length - 1].name, 'ticker');

      // A task's local is watched by its task's name; the board is not.
      const info = await dc.dataBreakpointInfoRequest({ variablesReference: await scope(frames[0].id, 'Locals'), name: 'n' });
      assert.strictEqual(info.body.dataId, 'ticker.n');
      const board = await dc.dataBreakpointInfoRequest({ variablesReference: await scope(frames[0].id, 'Board'), name: 'time' });
      assert.strictEqual(board.body.dataId, null);
      assert.match(board.body.description, /board/);
      await dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [] });
      const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
      assert.strictEqual(set.body.breakpoints[0].verified, true);
      await dc.continueRequest({ threadId: ticker.id });
      await stopped('data breakpoint');
      assert.strictEqual((await values(await scope((await top(ticker.id))[0].id, 'Locals'))).n, '1');
    });

    it('on data stop when the variable is written', async () => {
      await start('main.kvb', {}, { stopOnEntry: true });
      await stopped('entry');
      const globals = await scope((await top())[0].id, 'Globals');
      const info = await dc.dataBreakpointInfoRequest({ variablesReference: globals, name: 'total' });
      assert.strictEqual(info.body.dataId, 'total');
      const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
      assert.strictEqual(set.body.breakpoints[0].verified, true);
      await dc.continueRequest({ threadId: 1 });
      await stopped('data breakpoint');
      const now = await scope((await top())[0].id, 'Globals');
      assert.strictEqual((await values(now)).total, '2');

      // An element, as the client names it: "(2)" under the array table.
      const table = (await dc.variablesRequest({ variablesReference: now })).body.variables.find((v) => v.name === 'table');
      const element = await dc.dataBreakpointInfoRequest({ variablesReference: table.variablesReference, name: '(2)' });
      assert.strictEqual(element.body.dataId, 'table(2)');
      await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: element.body.dataId }] });
      await dc.continueRequest({ threadId: 1 });
      await stopped('data breakpoint');
      const after = await values(await scope((await top())[0].id, 'Globals'));
      assert.deepStrictEqual([after.count, after.total], ['2', '6']);
    });
  });

  describe('stepping', () => {
    it('over, into and out by frame count', async () => {
      await start('main.kvb', { 'main.kvb': [MAIN.sum] });
      await stopped('breakpoint');
      assert.strictEqual((await top()).length, 1);
      await dc.nextRequest({ threadId: 1 });
      await stopped('step');
      let frames = await top();
      assert.deepStrictEqual([frames.length, frames[0].line], [1, MAIN.store], 'over the call');

      await dc.continueRequest({ threadId: 1 });
      await stopped('breakpoint');
      await dc.stepInRequest({ threadId: 1 });
      await stopped('step');
      frames = await top();
      assert.deepStrictEqual(frames.map((f) => f.name), ['twice', 'main']);
      assert.strictEqual(frames[0].source.path, file('lib/util.kvb'));
      assert.strictEqual(frames[1].line, MAIN.sum, 'the caller stands at its call');
      await dc.nextRequest({ threadId: 1 });
      await stopped('step');
      assert.strictEqual((await top()).length, 2, 'a step over inside the function stays there');
      await dc.stepOutRequest({ threadId: 1 });
      await stopped('step');
      frames = await top();
      assert.deepStrictEqual([frames.length, frames[0].line], [1, MAIN.store], 'out of the call, at the statement after it');
    });

    it('back returns the state recorded going forward', async () => {
      await start('main.kvb', { 'main.kvb': [MAIN.label] });
      await stopped('breakpoint');
      const seen = [await state()];
      for (let i = 0; i < 6; ++i) {
        await dc.nextRequest({ threadId: 1 });
        await stopped('step');
        seen.push(await state());
      }
      for (let i = seen.length - 2; i >= 0; --i) {
        await dc.stepBackRequest({ threadId: 1 });
        await stopped('step');
        assert.deepStrictEqual(await state(), seen[i], `after stepping back to step ${i}`);
      }
    });

    it('by instruction, with the instructions disassembled', async () => {
      await start('main.kvb', { 'main.kvb': [MAIN.sum] });
      await stopped('breakpoint');
      const before = (await top())[0];
      assert.match(before.instructionPointerReference, /^0x[0-9A-F]{4}$/);
      const listing = await dc.disassembleRequest({ memoryReference: before.instructionPointerReference, instructionCount: 3 });
      assert.strictEqual(listing.body.instructions.length, 3);
      assert.strictEqual(listing.body.instructions[0].address, before.instructionPointerReference);
      await dc.nextRequest({ threadId: 1, granularity: 'instruction' });
      await stopped('step');
      const after = (await top())[0];
      assert.strictEqual(after.instructionPointerReference, listing.body.instructions[1].address);
      await dc.stepBackRequest({ threadId: 1, granularity: 'instruction' });
      await stopped('step');
      assert.strictEqual((await top())[0].instructionPointerReference, before.instructionPointerReference, 'one instruction back');
    });
  });

  describe('speed', () => {
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const stopTime = (e) => Math.round(Number(/([\d.]+) ms/.exec(e.description)[1]) * 1000);  // µs
    const ask = (expression) => dc.evaluateRequest({ expression, context: 'repl' }).then((r) => r.body.result);

    it('runs a continue at the launch speed, runs to a place as fast as it can, and takes speed from the console', async () => {
      const began = Date.now();
      await start('waiting.kvb', {}, { speed: 10 });
      await sleep(300);
      assert.match(await ask('speed 20'), /20/, 'taken while the program runs');
      await sleep(100);
      await dc.pauseRequest({ threadId: 1 });
      const paused = stopTime(await stopped('pause'));
      const elapsed = Date.now() - began;
      assert.ok(paused > 0 && paused <= 20000 * elapsed, `${paused} µs of virtual time after ${elapsed} ms`);
      assert.match(await ask('run +5s'), /running to/);
      assert.strictEqual(stopTime(await stopped()), paused + 5000000, 'run +TIME: relative, and not paced');
      await assert.rejects(ask('speed 5000'), /0\.01 to 1000/);
      assert.match(await ask('help'), /run \+TIME[\s\S]*speed X[\s\S]*motor1\.\.motor10/);
    });

    it('gathers output into few events, drops none and sends it before the stop', async () => {
      await start('chatty.kvb', { 'chatty.kvb': [8] });
      const seen = recordOrder();
      await stopped('breakpoint');
      const printed = outputs.filter((o) => o.category === 'stdout');
      const lines = printed.map((o) => o.output).join('').split('\n').filter((l) => l.includes('serial'));
      assert.deepStrictEqual(lines.map((l) => Number(/"(\d+)"/.exec(l)[1])), Array.from({ length: 3000 }, (_, i) => i + 1));
      assert.ok(printed.length < 100, `${printed.length} output events for 3000 lines`);
      assert.strictEqual(seen[seen.length - 1], 'stopped', 'no output after the stop');
    });
  });

  it('pauses a program that never ends', async () => {
    await start('endless.kvb');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepStrictEqual((await dc.threadsRequest()).body.threads, [{ id: 1, name: 'main' }], 'answered while it runs');
    const asked = Date.now();
    await dc.pauseRequest({ threadId: 1 });
    const e = await stopped('pause');
    assert.ok(Date.now() - asked < 10000);
    assert.match(e.description, /ms/);
    assert.ok(Number((await values(await scope((await top())[0].id, 'Globals'))).spins) > 0);
  });

  it('answers requests while a reverse continue replays the run, and pauses the replay', async () => {
    await start('endless.kvb');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await dc.pauseRequest({ threadId: 1 });
    await stopped('pause');
    const order = [];
    const back = stopped().then((e) => {
      order.push(`stopped ${e.reason}`);
      return e;
    });
    await dc.reverseContinueRequest({ threadId: 1 });
    await dc.threadsRequest();
    order.push('threads');
    await dc.pauseRequest({ threadId: 1 });
    await back;
    assert.deepStrictEqual(order, ['threads', 'stopped pause'], 'no earlier stop: the replay goes back to the start in stretches');
    assert.ok(Number((await values(await scope((await top())[0].id, 'Globals'))).spins) > 0);
  });

  it('pauses a program that only waits, its time jumping', async () => {
    await start('waiting.kvb');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await dc.pauseRequest({ threadId: 1 });
    const e = await stopped('pause');
    assert.match(e.description, /ms/);
  });

  it('ends the adapter on a disconnect while the program runs', async () => {
    await start('endless.kvb');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const exit = new Promise((resolve) => dc._adapterProcess.on('exit', resolve));
    await dc.disconnectRequest({});
    await nextEvent('terminated');
    assert.strictEqual(await exit, 0);
    dc.stop = () => Promise.resolve();  // nothing left to stop
  });

  it('reports a run-time error as an exception at its line', async () => {
    await start('fault.kvb');
    const e = await stopped('exception');
    assert.match(e.text, /division by zero/);
    const frames = await top();
    assert.strictEqual(frames[0].line, 5);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.match(info.body.description, /division by zero/);
    await dc.continueRequest({ threadId: 1 });
    const exited = await nextEvent('exited');
    assert.strictEqual(exited.body.exitCode, 1);
  });

  for (const [filters, stops] of [[['error'], false], [['error', 'handled'], true]]) {
    it(`stops at an error ON ERROR GOTO takes ${stops ? 'with' : 'only with'} the filter "handled"`, async () => {
      await dc.initializeRequest();
      const launched = dc.launchRequest(launchArgs('caught.kvb'));
      await nextEvent('initialized');
      await launched;
      await dc.setExceptionBreakpointsRequest({ filters });
      await dc.configurationDoneRequest();
      if (stops) {
        const e = await stopped('exception');
        assert.match(e.text, /division by zero.*ON ERROR GOTO/);
        assert.strictEqual((await dc.exceptionInfoRequest({ threadId: 1 })).body.exceptionId, 'handled');
        await dc.continueRequest({ threadId: 1 });
      }
      assert.strictEqual((await nextEvent('exited')).body.exitCode, 0);
      assert.strictEqual(queued.stopped.length, 0);
      assert.ok(outputs.some((o) => o.output.includes('"caught"')));
    });
  }

  it('stops where the robot of a world touches a wall, with its pose and sensors on the board', async () => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(launchArgs('bump.kvb', { world: file('bump.json') }));
    await nextEvent('initialized');
    await launched;
    await dc.setExceptionBreakpointsRequest({ filters: ['error', 'wall'] });
    await dc.configurationDoneRequest();
    const e = await stopped('exception');
    // At 3.5 s, 350 mm on: the wall's face is at x 599, the robot's radius 50.
    const [, x, y] = e.text.match(/^robot touches walls\[0\] at \(([\d.]+), ([\d.]+)\)$/).map(Number);
    assert.ok(Math.abs(x - 599) < 0.01 && Math.abs(y - 250) < 0.1, e.text);
    assert.strictEqual((await dc.exceptionInfoRequest({ threadId: 1 })).body.exceptionId, 'wall');
    const board = (await state()).board;
    const pose = board.robot.match(/^x ([\d.]+) y ([\d.]+) heading ([\d.]+)$/).map(Number);
    assert.ok(Math.abs(pose[1] - 549) < 0.01 && Math.abs(pose[2] - 250) < 0.1, board.robot);
    assert.strictEqual(board['sensor front'], '0');
    assert.strictEqual(board['sensor bump'], '1');
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual((await nextEvent('exited')).body.exitCode, 0);
  });

  it('sends the output bsim logs, byte for byte', async () => {
    await start('main.kvb');
    const exited = await nextEvent('exited');
    await nextEvent('terminated');
    const logged = outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
    const bsim = cp.spawnSync(BSIM, ['output.kvo'], { cwd: dir, encoding: 'latin1' });
    assert.strictEqual(logged, bsim.stdout);
    assert.strictEqual(exited.body.exitCode, bsim.status);
    assert.ok(fs.existsSync(file('main.hex')), 'the HEX file is written as bcompile writes it');
  });

  it('debugs an image compiled earlier, in the places of its map', async () => {
    assert.strictEqual(cp.spawnSync(BCOMPILE, ['main'], { cwd: dir }).status, 0);
    await dc.initializeRequest();
    const launched = dc.launchRequest({ image: file('output.kvo') });
    await nextEvent('initialized');
    const r = await dc.setBreakpointsRequest({ source: { path: file('lib/util.kvb') }, breakpoints: [{ line: UTIL_BODY }] });
    assert.strictEqual(r.body.breakpoints[0].verified, true);
    await launched;
    await dc.configurationDoneRequest();
    await stopped('breakpoint');
    const frames = await top();
    assert.deepStrictEqual(frames.map((f) => [f.name, f.source.path, f.line]),
                           [['twice', file('lib/util.kvb'), UTIL_BODY], ['main', file('main.kvb'), MAIN.sum]]);
  });

  it('restarts with the program compiled again and its breakpoints kept, ids and all', async () => {
    const set = await start('main.kvb', { 'main.kvb': [MAIN.printTotal] });
    const id = set['main.kvb'][0].id;
    assert.deepStrictEqual((await stopped('breakpoint')).hitBreakpointIds, [id]);
    const total = async () => (await dc.evaluateRequest({ expression: 'total', frameId: (await top())[0].id })).body.result;
    assert.strictEqual(await total(), '12');
    const text = fs.readFileSync(file('main.kvb'), 'latin1');
    fs.writeFileSync(file('main.kvb'), text.replace('total = twice(count) + total', 'total = twice(count) * 10 + total'), 'latin1');
    await dc.send('restart', {});
    assert.deepStrictEqual((await stopped('breakpoint')).hitBreakpointIds, [id]);
    const changed = await nextEvent('breakpoint');
    assert.deepStrictEqual([changed.body.reason, changed.body.breakpoint.id, changed.body.breakpoint.line], ['changed', id, MAIN.printTotal]);
    assert.strictEqual(await total(), '120');
  });

  // The messages as they arrive, in order: events by name, responses as "response:COMMAND".
  function recordOrder() {
    const seen = [];
    const dispatch = dc.dispatch.bind(dc);
    dc.dispatch = (body) => {
      const message = JSON.parse(body);
      seen.push(message.type === 'event' ? message.event : message.type === 'response' ? `response:${message.command}` : message.type);
      if (message.type === 'response' && !message.success) seen.failures = [...(seen.failures || []), message];
      dispatch(body);
    };
    return seen;
  }

  it('answers a launch with compile errors after their messages, then exits with 1', async () => {
    fs.writeFileSync(file('broken.kvb'), 'main:\r\nprint 1,\r\n');
    await dc.initializeRequest();
    const seen = recordOrder();
    await assert.rejects(dc.launchRequest(launchArgs('broken.kvb')), /^Error: broken\.kvb:2:\d+: error: /);
    const exited = await nextEvent('exited');
    await nextEvent('terminated');
    assert.strictEqual(exited.body.exitCode, 1);
    assert.ok(outputs.some((o) => /broken\.kvb:2:\d+: error: /.test(o.output)), JSON.stringify(outputs));
    assert.deepStrictEqual(seen.filter((m, i) => m !== 'output' || seen[i - 1] !== 'output'),
                           ['output', 'response:launch', 'exited', 'terminated']);
    const error = seen.failures[0].body.error;
    assert.deepStrictEqual([error.id, error.showUser], [2002, true]);
  });

  it('reads files up to 1 MiB, as bsim does', async () => {
    fs.mkdirSync(file('big'));
    fs.writeFileSync(file('big/output.kvo'), Buffer.alloc((1 << 20) + 1));
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ image: file('big/output.kvo'), speed: 'max' }), /output\.kvo: error: cannot read/);
    await nextEvent('terminated');
  });

  it('refuses requests out of order, and a failed launch ends the session', async () => {
    await assert.rejects(dc.configurationDoneRequest(), /before initialize/);
    await dc.initializeRequest();
    const seen = recordOrder();
    await assert.rejects(dc.configurationDoneRequest(), /before launch/);
    await assert.rejects(dc.terminateRequest(), /before launch/);
    await assert.rejects(dc.launchRequest(launchArgs('main.kvb', { colour: 'red' })), /unknown launch argument "colour"/);
    await nextEvent('terminated');
    assert.deepStrictEqual(seen.failures.map((f) => f.body.error.id), [1003, 1003, 1001]);
  });

  it('refuses numbers out of range and threads that do not run', async () => {
    await start('main.kvb', { 'main.kvb': [MAIN.sum] });
    await stopped('breakpoint');
    const [frame] = await top();
    const refused = [
      [() => dc.stackTraceRequest({ threadId: 1, levels: 2 ** 63 - 1 }), /levels/],
      [() => dc.stackTraceRequest({ threadId: 5 }), /no thread 5/],
      [() => dc.stackTraceRequest({ threadId: 2 ** 32 + 1 }), /threadId/],
      [() => dc.scopesRequest({ frameId: 2 ** 32 + frame.id }), /frameId/],
      [() => dc.pauseRequest({ threadId: 3 }), /no thread 3/],
      [() => dc.stepBackRequest({ threadId: 11 }), /no thread 11/],
      [async () => dc.variablesRequest({ variablesReference: await scope(frame.id, 'Globals'), start: 2 ** 62, count: 2 ** 62 }), /start/],
      [() => dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [{ line: 2 ** 40 + 13 }] }), /line/],
      [() => dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [{ line: 0 }] }), /line/],
      [() => dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [{ line: -(2 ** 31) }] }), /line/],
      [() => dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [7] }), /object/],
      [() => dc.send('disassemble', { memoryReference: '0x0010', instructionOffset: 2 ** 62, instructionCount: 4 }), /instructionOffset/],
    ];
    for (const [request, message] of refused) await assert.rejects(request(), message);
    assert.deepStrictEqual((await top(2)).map((f) => f.name), ['ticker'], 'a running task is a thread');
    assert.strictEqual((await top()).length, 1, 'the session goes on');
  });

  it('evaluates expressions and console commands', async () => {
    await start('main.kvb', { 'main.kvb': [MAIN.store] });
    await stopped('breakpoint');
    const frameId = (await top())[0].id;
    const ask = async (expression) => (await dc.evaluateRequest({ expression, frameId, context: 'repl' })).body.result;
    assert.strictEqual(await ask('total * 10 + count'), '21');
    const globals = await scope(frameId, 'Globals');
    const label = (await dc.variablesRequest({ variablesReference: globals })).body.variables.find((v) => v.name === 'label');
    const chars = (await dc.variablesRequest({ variablesReference: label.variablesReference })).body.variables;
    assert.deepStrictEqual(chars.map((c) => [c.name, c.value]), [['(1)', '"s" 115'], ['(2)', '"u" 117'], ['(3)', '"m" 109']]);
    const set = await dc.setVariableRequest({ variablesReference: globals, name: 'total', value: '40' });
    assert.strictEqual(set.body.value, '40');
    assert.strictEqual(await ask('total + 1'), '41');
    await assert.rejects(dc.setVariableRequest({ variablesReference: globals, name: 'nothing', value: '1' }), /no variable/);
    assert.strictEqual(await ask('label'), '"sum"');
    // A bare array opens into the elements `variables` gives.
    const table = (await dc.evaluateRequest({ expression: 'table', frameId, context: 'repl' })).body;
    const shown = (await dc.variablesRequest({ variablesReference: globals })).body.variables.find((v) => v.name === 'table');
    assert.ok(table.variablesReference > 0, JSON.stringify(table));
    assert.deepStrictEqual(await values(table.variablesReference), await values(shown.variablesReference));
    // UTF-8 on the wire, ISO-8859-1 in the program: five characters, five bytes.
    const text = await dc.setVariableRequest({ variablesReference: globals, name: 'label', value: '"Grüße"' });
    assert.strictEqual(text.body.value, '"Grüße"');
    assert.strictEqual(await ask('len(label)'), '5');
    assert.strictEqual(await ask('label + "!"'), '"Grüße!"');
    await ask('in 2 1');
    assert.strictEqual(await ask('in(2)'), '1');
    await dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [] });
    await ask('run 30ms');
    await stopped();
    const board = await values(await scope((await top())[0].id, 'Board'));
    assert.strictEqual(board.time, '30.000 ms');
    assert.strictEqual(board.in2, '1');
    assert.match(board.serial_out, /^"Grüße\\n\d+\\n"$/, 'the serial text sent');
  });

  it('takes the board names, owners\' locals and expressions for setVariable, and says functions cannot be called', async () => {
    await start('main.kvb', { 'main.kvb': [MAIN.printTotal] });
    await stopped('breakpoint');
    const frameId = (await top())[0].id;
    const ask = async (expression) => (await dc.evaluateRequest({ expression, frameId, context: 'watch' })).body.result;
    assert.strictEqual(await ask('ticker.n + 100'), '101');
    assert.strictEqual(await ask('analog3 + in2 + motor1'), '0');
    await assert.rejects(ask('twice(2)'), /'twice' is a function of the program: functions cannot be called/);
    const globals = await scope(frameId, 'Globals');
    const set = await dc.setVariableRequest({ variablesReference: globals, name: 'total', value: 'count * 10 + ticker.n' });
    assert.strictEqual(set.body.value, '41');
    await assert.rejects(dc.setVariableRequest({ variablesReference: globals, name: 'total', value: 'nothing + 1' }), /nothing/);
    const items = (await dc.variablesRequest({ variablesReference: await scope(frameId, 'Board') })).body.variables;
    const analog3 = items.find((v) => v.name === 'analog3');
    assert.strictEqual(analog3.type, 'analog input #a1');
  });

  it('answers stale references and malformed requests with errors', async () => {
    await start('main.kvb', { 'main.kvb': [MAIN.sum] });
    await stopped('breakpoint');
    const globals = await scope((await top())[0].id, 'Globals');
    await dc.nextRequest({ threadId: 1 });
    await stopped('step');
    await assert.rejects(dc.variablesRequest({ variablesReference: globals }), /stale/);
    await assert.rejects(dc.customRequest('noSuchRequest'), /unknown request/);
    await assert.rejects(dc.stackTraceRequest({ threadId: 'one' }), /threadId/);
    await assert.rejects(dc.scopesRequest({ frameId: 123456 }), /frameId/);
    assert.strictEqual((await top()).length, 1, 'the session goes on');
  });

  it('keeps what requests give within bounds: one set per file, serial text, inputs, rows', async () => {
    await dc.initializeRequest();
    const launched = dc.launchRequest(launchArgs('grid.kvb'));
    await nextEvent('initialized');
    const at = (line) => dc.setBreakpointsRequest({ source: { path: file('grid.kvb') }, breakpoints: [{ line }] });
    await at(4);
    await at(5);  // replaces the set of line 4
    await launched;
    await dc.configurationDoneRequest();
    const [frame] = await top((await stopped('breakpoint')).threadId);
    assert.strictEqual(frame.line, 5, 'only the last set of the file holds');
    const ask = (expression) => dc.evaluateRequest({ expression, frameId: frame.id, context: 'repl' });
    await assert.rejects(ask('in 1 999999999'), /0 or 1/);
    const board = await scope(frame.id, 'Board');
    const half = 'x'.repeat(600 * 1024);
    await dc.setVariableRequest({ variablesReference: board, name: 'serial_in', value: half });
    await assert.rejects(dc.setVariableRequest({ variablesReference: board, name: 'serial_in', value: half }), /at most 1048576 bytes/);
    const globals = await scope(frame.id, 'Globals');
    const grid = (await dc.variablesRequest({ variablesReference: globals })).body.variables.find((v) => v.name === 'grid');
    const rows = (await dc.variablesRequest({ variablesReference: grid.variablesReference })).body.variables;
    const row = await dc.dataBreakpointInfoRequest({ variablesReference: grid.variablesReference, name: rows[1].name });
    assert.strictEqual(row.body.dataId, null, 'a row is not offered');
    const cells = (await dc.variablesRequest({ variablesReference: rows[1].variablesReference })).body.variables;
    const cell = await dc.dataBreakpointInfoRequest({ variablesReference: rows[1].variablesReference, name: cells[2].name });
    assert.strictEqual(cell.body.dataId, 'grid(1, 2)');
    const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: cell.body.dataId }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true, set.body.breakpoints[0].message);
  });

  it('ends cleanly when its output is closed', async () => {
    const adapter = cp.spawn(ADAPTER, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    adapter.stdout.destroy();
    const body = JSON.stringify({ seq: 1, type: 'request', command: 'initialize', arguments: { adapterID: 'bsim' } });
    adapter.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    const [status, signal] = await new Promise((resolve) => adapter.on('exit', (code, sig) => resolve([code, sig])));
    assert.deepStrictEqual([signal, status], [null, 1]);
  });

  it('follows linesStartAt1 and columnsStartAt1', async () => {
    await dc.initializeRequest({ adapterID: 'bsim', linesStartAt1: false, columnsStartAt1: false, pathFormat: 'path' });
    const launched = dc.launchRequest(launchArgs('main.kvb'));
    await nextEvent('initialized');
    const r = await dc.setBreakpointsRequest({ source: { path: file('main.kvb') }, breakpoints: [{ line: MAIN.sum - 1 }] });
    assert.strictEqual(r.body.breakpoints[0].line, MAIN.sum - 1);
    await launched;
    await dc.configurationDoneRequest();
    await stopped('breakpoint');
    const [frame] = await top();
    assert.strictEqual(frame.line, MAIN.sum - 1);
    assert.strictEqual(frame.column, 2, 'the statement stands after two blanks');
  });
});
