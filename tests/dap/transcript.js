// The scripted session of docs/debugging.md: examples/tasks.kvb debugged
// through bsim-dap by the protocol's test client, each request and what came
// back written as Markdown; and the state at the task's breakpoint as a
// terminal screen (ANSI colours) for the picture. Fails on any error.
//   node transcript.js BSIM_DAP EXAMPLES_DIR OUT.md [SCREEN.txt]
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const [adapter, examples, out, screenOut] = process.argv.slice(2);
const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'bsim-dap-transcript-')));
fs.cpSync(examples, dir, { recursive: true });
const program = path.join(dir, 'tasks.kvb');
const source = fs.readFileSync(program, 'latin1').split(/\r?\n/);
const lineOf = (text) => source.findIndex((l) => l.trim() === text) + 1;

const lines = [];
const show = (v) => JSON.stringify(v).split(dir + '/').join('').split(dir).join('.').replace(/"([A-Za-z0-9_]+)":/g, '$1: ').replace(/,(?=[a-z"{[])/g, ', ');
const dc = new DebugClient(adapter, '--stdio', 'bsim');
// Events in the order they came; the program's log lines as text.
const events = [];
let shown = 0;
for (const type of ['initialized', 'stopped', 'thread', 'exited', 'terminated', 'continued', 'output']) {
  dc.on(type, (e) => events.push(e));
}

function flushEvents() {
  for (const e of events.slice(shown)) {
    if (e.event !== 'output') lines.push(`    ⚑ ${e.event} ${show(e.body || {})}`);
    else if (e.body.category === 'stdout')  // an event gathers the lines of up to 100 ms
      for (const line of e.body.output.replace(/\n$/, '').split('\n')) lines.push(`    ▷ ${line}`);
  }
  shown = events.length;
}

async function ask(command, args, summary = (b) => b, note = '') {
  flushEvents();
  if (note) lines.push('', `# ${note}`);
  lines.push(`→ ${command} ${show(args || {})}`);
  const r = await dc.send(command, args);
  const body = summary(r.body || {});
  lines.push(`← ${body === undefined ? 'ok' : show(body)}`);
  return r.body || {};
}

async function settle(type) {
  const deadline = Date.now() + 10000;
  while (!events.slice(shown).some((e) => e.event === type)) {
    if (Date.now() > deadline) throw new Error(`no ${type} event`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return events.slice(shown).find((e) => e.event === type);
}

async function main() {
  await dc.start();
  const counterLine = lineOf('ticks = ticks + 1');
  const lapLine = lineOf('lap(2000)');
  await ask('initialize', { adapterID: 'bsim', linesStartAt1: true, columnsStartAt1: true },
            (b) => Object.keys(b).filter((k) => b[k] === true).length + ' capabilities, among them ' +
                   ['supportsStepBack', 'supportsDataBreakpoints', 'supportsLogPoints'].filter((k) => b[k]).join(', '),
            'Start: initialize, launch (compiled as bcompile compiles it), breakpoints, then configurationDone');
  await ask('launch', { program, cwd: dir, speed: 'max' }, () => undefined);
  await settle('initialized');
  await ask('setBreakpoints', { source: { path: program }, breakpoints: [{ line: lapLine }] }, (b) => b);
  await ask('configurationDone', {}, () => undefined);
  await settle('stopped');
  await ask('threads', {}, (b) => b, 'Stopped at the breakpoint: the tasks are threads');
  let stack = await ask('stackTrace', { threadId: 1 }, (b) => b.stackFrames.map((f) => `${f.name} ${f.source.name}:${f.line}:${f.column}`));
  await ask('stepIn', { threadId: 1 }, () => undefined, 'Into the function lap and out again');
  await settle('stopped');
  await ask('stackTrace', { threadId: 1 }, (b) => b.stackFrames.map((f) => `${f.name} ${f.source.name}:${f.line}:${f.column}`));
  await ask('stepOut', { threadId: 1 }, () => undefined);
  await settle('stopped');
  stack = await ask('stackTrace', { threadId: 1 }, (b) => b.stackFrames.map((f) => `${f.name} ${f.source.name}:${f.line}:${f.column}`));

  await ask('setBreakpoints', { source: { path: program }, breakpoints: [{ line: counterLine, condition: 'ticks = 25' }] },
            (b) => b, 'A conditional breakpoint in the task counter');
  await ask('continue', { threadId: 1 }, (b) => b);
  const stop = await settle('stopped');
  assert.strictEqual(stop.body.threadId, 3);
  stack = await ask('stackTrace', { threadId: stop.body.threadId },
                    (b) => b.stackFrames.map((f) => `${f.name} ${f.source.name}:${f.line}:${f.column}`));
  const frameId = (await dc.stackTraceRequest({ threadId: stop.body.threadId })).body.stackFrames[0].id;
  const scopes = await ask('scopes', { frameId }, (b) => b.scopes.map((s) => s.name));
  const globals = await ask('variables', { variablesReference: scopes.scopes[1].variablesReference }, (b) => b.variables.map((v) => `${v.name} = ${v.value}`));
  const board = await ask('variables', { variablesReference: scopes.scopes[2].variablesReference },
                          (b) => b.variables.filter((v) => /^(time|motor[12]|out1|in1)$/.test(v.name)).map((v) => `${v.name} = ${v.value}`));
  await ask('evaluate', { expression: 'ticks * 100 + laps', frameId, context: 'repl' }, (b) => b.result,
            'The debug console: an expression, then a step back in time');
  await ask('stepBack', { threadId: stop.body.threadId }, () => undefined);
  await settle('stopped');
  const back = (await dc.stackTraceRequest({ threadId: stop.body.threadId })).body.stackFrames[0].id;
  await ask('evaluate', { expression: 'ticks', frameId: back, context: 'repl' }, (b) => b.result);

  await ask('setBreakpoints', { source: { path: program }, breakpoints: [] }, (b) => b,
            'No breakpoints; the button on input 1 pressed from the console; run to the end');
  await ask('evaluate', { expression: 'in 1 1', frameId: back, context: 'repl' }, (b) => b.result);
  await ask('continue', { threadId: stop.body.threadId }, (b) => b);
  await settle('terminated');
  await ask('disconnect', {}, () => undefined);
  flushEvents();
  dc.stopAdapter();

  fs.writeFileSync(out, lines.join('\n') + '\n');
  if (screenOut) fs.writeFileSync(screenOut, screen(counterLine, stack.stackFrames, globals.variables, board.variables, stop.body.description));
  fs.rmSync(dir, { recursive: true, force: true });
}

// The state at the task's breakpoint as a debugger shows it: the source with
// the stopped line marked, the call stack, the variables and the board.
function screen(stoppedLine, frames, globals, board, description) {
  const esc = (code) => `\x1b[${{ '1;33': '1;38;2;229;192;123', '2': '38;2;110;118;129', '1;36': '1;38;2;97;175;239',
                                    '32': '38;2;152;195;121', '1': '1', '0': '0' }[code]}m`;
  const rows = [`${esc('1;33')}● stopped${esc('0')} thread ${frames[frames.length - 1].name}: ${description}`, ''];
  const first = Math.max(1, stoppedLine - 4);
  for (let n = first; n < first + 9 && n <= source.length; ++n) {
    const mark = n === stoppedLine ? `${esc('1;33')}▶${esc('0')}` : ' ';
    const text = n === stoppedLine ? `${esc('1')}${source[n - 1]}${esc('0')}` : source[n - 1];
    rows.push(`${mark}${esc('2')}${String(n).padStart(3)}${esc('0')} ${text}`);
  }
  rows.push('', `${esc('1;36')}CALL STACK${esc('0')}  ` + frames.map((f) => `${f.name} ${f.source.name}:${f.line}`).join('  ·  '));
  rows.push(`${esc('1;36')}GLOBALS${esc('0')}     ` + globals.map((v) => `${v.name} = ${esc('32')}${v.value}${esc('0')}`).join('   '));
  const pick = board.filter((v) => /^(time|motor[12]|out1|in1)$/.test(v.name));
  rows.push(`${esc('1;36')}BOARD${esc('0')}       ` + pick.map((v) => `${v.name} = ${esc('32')}${v.value}${esc('0')}`).join('   '));
  return rows.join('\n') + '\n';
}

main().catch((e) => {
  console.error(e);
  dc.stopAdapter();
  process.exit(1);
});
