// The playground page: files in tabs, compile, the board and run control.
// Element ids and data-testids are a contract (docs/playground.md).
import { keywords, module, latin1, bytesOf, warmUp } from './wasm.js';
import { compile, check, encodeFile } from './compile.js';
import { CodeEditor } from './editor.js';
import { FileSet, loadStored, store, shareFragment, fromFragment, nameProblem } from './files.js';
import { BoardPanel } from './board.js';
import { drawPlot } from './plot.js';
import { ArenaPanel } from './arena.js';
import { Runner, SPEEDS, stimulusQuote } from './sim.js';
import { TestPanel, testFileOf, runTests } from './tests.js';

const $ = (id) => document.getElementById(id);
const examples = JSON.parse($('examples-data').textContent);

const CHECK_DELAY = 300;  // ms after the last key before the text is compiled for its messages

const app = {
  files: null,
  compiled: null,      // the last compile: { status, console, diagnostics, outputs, key }
  shownDiagnostics: null,  // { key, status, diagnostics, console } of the messages listed
  stimuli: null,       // { name, text, example } loaded by the user or with an example
  pending: [],         // serial lines and IR keys given before Run: { kind: 'line' | 'ir', value }
  notices: new Map(),  // what the page tells the user about storage and links, by topic
  editor: null,
  runner: null,
  board: null,
};

// ---- notices: storage and links ----

function notice(topic, text) {
  if (text) app.notices.set(topic, text); else app.notices.delete(topic);
  const box = $('notice');
  box.replaceChildren();
  for (const t of app.notices.values()) {
    const p = document.createElement('p');
    p.textContent = t;
    box.append(p);
  }
  box.hidden = app.notices.size === 0;
}

// ---- files and tabs ----

function exampleSet(name) {
  // The example with its tests (NAME.kvt) and every file of examples/lib, which its includes name.
  const files = [{ name, text: examples.files[name].replace(/\r\n/g, '\n'), breakpoints: [] }];
  const tests = name.replace(/\.kvb$/, '.kvt');
  if (examples.files[tests]) files.push({ name: tests, text: examples.files[tests].replace(/\r\n/g, '\n'), breakpoints: [] });
  for (const [lib, text] of Object.entries(examples.files))
    if (lib.includes('/') && new RegExp(`#include\\s+${lib.replace(/\.kvb$/, '')}\\b`, 'i').test(examples.files[name]))
      files.push({ name: lib, text: text.replace(/\r\n/g, '\n'), breakpoints: [] });
  return new FileSet(files, name, name, app.arena ? app.arena.saved() : null);
}

function save() { notice('save', store(window.localStorage, app.files)); }

function renderTabs() {
  const tabs = $('tabs');
  tabs.replaceChildren();
  for (const f of app.files.files) {
    const b = document.createElement('button');
    b.setAttribute('role', 'tab');
    b.id = `tab-${f.name}`;
    b.dataset.testid = `tab-${f.name}`;
    b.setAttribute('aria-selected', String(f.name === app.files.open));
    b.className = f.name === app.files.main ? 'main' : '';
    b.textContent = f.name;
    b.title = f.name === app.files.main ? 'main file' : 'double-click: make this the main file';
    b.addEventListener('click', () => openTab(f.name));
    b.addEventListener('dblclick', () => { app.files.main = f.name; mainChanged(); save(); renderTabs(); scheduleCheck(); });
    b.addEventListener('keydown', (ev) => {
      if (ev.key === 'Delete' && confirm(`Close ${f.name}?`)) { app.files.remove(f.name); save(); openTab(app.files.open); }
    });
    tabs.append(b);
  }
}

function openTab(name) {
  app.files.open = name;
  const f = app.files.current();
  app.editor.show(f.text, f.breakpoints || []);
  renderTabs();
  markEditor();
  save();
}

function loadFileSet(set) {
  app.files = set;
  app.runner.close();
  app.compiled = null;
  openTab(set.open);
  showCompile(null);
  update();
  scheduleCheck();
}

// An example's stimuli go with the example: dropped once another file is the main file.
function mainChanged() {
  if (app.stimuli && app.stimuli.example && app.stimuli.example !== app.files.main) setStimuli(null);
}

function setStimuli(stimuli) {
  app.stimuli = stimuli;
  $('stimuli-name').textContent = stimuli ? `stimuli: ${stimuli.name}` : 'no stimuli';
  $('stimuli-clear').hidden = !stimuli;
}

// ---- compiling ----

function compileKey() {
  return JSON.stringify([app.files.files.map((f) => [f.name, f.text]), app.files.main, $('lines-switch').checked]);
}

async function doCompile() {
  const key = compileKey();
  if (app.compiled && app.compiled.key === key) return app.compiled;
  const shown = app.shownDiagnostics;
  const known = shown && shown.key === key ? shown.diagnostics : null;
  const result = await compile(app.files.files, app.files.main, $('lines-switch').checked, known);
  result.key = key;
  app.compiled = result;
  document.body.dataset.compileMs = result.ms === undefined ? '' : result.ms.toFixed(2);
  showCompile(result);
  return result;
}

// The messages of the text as it is, about CHECK_DELAY ms after the last
// change: the compile core's, in a folder of its own, with nothing written.
let checkTimer = null;
function scheduleCheck() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(runCheck, CHECK_DELAY);
}

async function runCheck() {
  checkTimer = null;
  const key = compileKey();
  if (app.shownDiagnostics && app.shownDiagnostics.key === key) return;
  const result = await check(app.files.files, app.files.main, $('lines-switch').checked);
  if (key !== compileKey()) return;  // typed on meanwhile: the next check comes
  result.key = key;
  showDiagnostics(result);
}

function showCompile(result) {
  $('console').textContent = result ? result.console : '';
  $('download-hex').disabled = !(result && result.outputs && result.outputs.hex);
  $('download-kvo').disabled = !(result && result.outputs && result.outputs.image);
  showDiagnostics(result);
}

// The located messages listed under the editor and marked in it; a message
// with fixes has a button for each.
function showDiagnostics(result) {
  app.shownDiagnostics = result;
  const list = $('diagnostics');
  list.replaceChildren();
  if (!result) { markEditor(); return; }
  for (const d of result.diagnostics) {
    const li = document.createElement('li');
    li.className = d.severity;
    li.dataset.testid = 'diagnostic';
    li.tabIndex = 0;
    const text = document.createElement('span');
    text.textContent = d.text;
    li.append(text);
    const go = () => { if (app.files.get(d.file)) { openTab(d.file); app.editor.goto(d.line, d.column); } };
    li.addEventListener('click', (ev) => { if (!ev.target.closest('button')) go(); });
    li.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' && ev.target === li) go(); });
    for (const fix of d.fixes || []) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'fix';
      button.dataset.testid = 'diagnostic-fix';
      button.textContent = `Fix: ${fix.title}`;
      button.addEventListener('click', () => applyFix(fix));
      li.append(' ', button);
    }
    list.append(li);
  }
  const errors = result.diagnostics.some((d) => d.severity === 'error');
  if (result.status === 0 && !errors) {
    const li = document.createElement('li');
    li.className = 'ok';
    li.dataset.testid = 'compile-ok';
    const bytes = /(\d+) Bytes Code/.exec(result.console);
    li.textContent = `compiled${bytes ? `: ${bytes[1]} bytes of code` : ''}`;
    list.append(li);
  } else if (!result.diagnostics.length) {
    const li = document.createElement('li');
    li.className = 'error';
    li.dataset.testid = 'diagnostic';
    li.textContent = result.console.trim().split('\n').slice(-1)[0] || 'compile failed';
    list.append(li);
  }
  markEditor();
}

// A fix's edits made in its file's text (columns count bytes, one a
// character here; a new line it brings ends in the file's CR LF).
function applyFix(fix) {
  const byFile = new Map();
  for (const e of fix.edits) {
    if (!byFile.has(e.file)) byFile.set(e.file, []);
    byFile.get(e.file).push(e);
  }
  for (const [name, edits] of byFile) {
    const f = app.files.get(name);
    if (!f) continue;
    const lines = f.text.split('\n');
    edits.sort((a, b) => b.line - a.line || b.column - a.column);
    for (const e of edits) {
      if (e.line < 1 || e.line > lines.length + 1) continue;
      const line = lines[e.line - 1] ?? '';
      const at = Math.min(Math.max(e.column - 1, 0), line.length);
      const changed = line.slice(0, at) + e.text.replace(/\r\n?/g, '\n') + line.slice(at + e.length);
      if (e.line > lines.length) lines.push(changed); else lines[e.line - 1] = changed;
    }
    f.text = lines.join('\n');
    if (name === app.files.open) {
      app.editor.show(f.text, f.breakpoints || []);
      markEditor();
    }
  }
  save();
  runCheck();
}

function markEditor() {
  if (!app.editor || !app.files) return;
  const open = app.files.open;
  const shown = app.shownDiagnostics;
  const diags = shown ? shown.diagnostics.filter((d) => d.file === open) : [];
  let current = 0;
  const r = app.runner;
  if (r && r.mode === 'paused' && app.place && app.place.file === open) current = app.place.line;
  app.editor.mark(current, diags);
}

// ---- running ----

function setStatus(text) {
  const out = $('run-status');
  if (out.textContent !== text) out.textContent = text;
}

// `stimuli`: the run's inputs (a test's); else the user's.
async function startRun(stimuli = null) {
  const result = await doCompile();
  if (result.status !== 0) {
    setStatus('not run: the program has errors');
    return false;
  }
  if (stimuli === null) stimuli = initialStimuli() + (app.stimuli ? app.stimuli.text : '');
  const opened = await app.runner.open(stimuli, result.outputs, app.arena.text());
  app.runKey = result.key;
  app.pending = [];
  clearState();
  if (!opened.ok) {
    setStatus(opened.errors.join('; '));
    return false;
  }
  for (const f of app.files.files) if ((f.breakpoints || []).length) app.runner.setBreakpoints(f.name, f.breakpoints);
  return true;
}

// Inputs the user gave before the run starts, as stimuli at time 0: the
// switches and sliders as set, then the serial lines and IR keys in order.
function initialStimuli() {
  const lines = [];
  if (app.runner.session) return '';  // the board shows the last run's inputs, not the user's
  const free = (kind, n) => !app.arena.owner(kind, n);
  app.board.switches.forEach((box, p) => { if (box.checked && free('in', p)) lines.push(`0 in ${p} 1`); });
  app.board.sliders.forEach((s, c) => { if (+s.range.value && free('analog', c)) lines.push(`0 analog ${c} ${s.range.value}`); });
  for (const p of app.pending) lines.push(p.kind === 'line' ? `0 line ${stimulusQuote(p.value)}` : `0 ir ${p.value}`);
  return lines.length ? lines.join('\n') + '\n' : '';
}

async function run() {
  const r = app.runner;
  // A paused run goes on, unless the program was changed since it started:
  // then Run runs the program as it is now.
  if (r.mode === 'paused' && r.session && app.runKey === compileKey()) { r.play(); update(); return; }
  if (await startRun()) { r.play(); update(); }
}

const REDRAW_MS = 200;
const drawn = { version: -1, shown: -1, at: 0 };

function update() {
  const r = app.runner;
  const running = r.mode === 'running';
  const stopped = r.mode === 'paused';
  $('run').disabled = running;
  $('pause').disabled = !running;
  for (const id of ['continue', 'step-out']) $(id).disabled = !stopped;
  $('reverse-continue').disabled = !(stopped || r.mode === 'ended');
  // From a board at rest, a step starts the run and stops at its first statement.
  for (const id of ['step', 'step-over']) $(id).disabled = !(stopped || r.mode === 'idle');
  $('run-to-time').disabled = running || r.mode === 'ended';
  $('step-back').disabled = !(stopped || r.mode === 'ended');
  $('log-download').disabled = !r.session;
  $('virtual-time').textContent = (r.shown / 1000).toFixed(3);
  if (running) setStatus(r.waitingText ? `waiting for input: ${r.waitingText}` : 'running');
  else if (r.mode === 'idle' && !$('run-status').textContent) setStatus('not running');
  // What the run keeps changes only with new events or a new time shown;
  // while it runs, the log, the terminal and the plot are drawn anew a few
  // times a second (the board every frame), so that drawing never holds
  // up the run or a click.
  if (drawn.version === r.version && drawn.shown === r.shown && drawn.session === r.session && r.session) return;
  if (drawn.session && !r.session) app.board.restInputs();  // a run closed: its inputs are not the next run's
  const now = performance.now();
  const slow = running && drawn.session === r.session && now - drawn.at < REDRAW_MS;
  drawn.version = r.version;
  drawn.shown = r.shown;
  drawn.session = r.session;
  const terminal = slow ? null : r.session ? r.terminalWindow() : app.pending.filter((p) => p.kind === 'line').map((p) => `> ${p.value}`);
  app.board.show(r.session ? r.board : null, terminal);
  app.arena.show(r);
  if (slow) return;
  drawn.at = now;
  const log = r.logWindow();
  const pane = $('event-log');
  if (pane.textContent !== log.text) {
    pane.textContent = log.text;
    pane.scrollTop = pane.scrollHeight;
  }
  $('event-log-cut').hidden = !log.cut;
  drawPlot($('plot'), r.signals, r.shown);
}

// The status of a stop, each thing said once: "stopped at a breakpoint at
// tasks.kvb:17:3 (0.410 ms)".
function stopText(stop, r) {
  const at = `(${(stop.time / 1000).toFixed(3)} ms)`;
  const where = stop.where ? ` at ${stop.where}` : '';
  switch (stop.reason) {
    case 'exception': return `run-time error: ${stop.error}${where} ${at}`;
    case 'breakpoint': return `stopped at a breakpoint${where} ${at}`;
    case 'data': return `stopped at a data breakpoint${where} ${at}`;
    case 'step': return `stepped${where ? ' to ' + stop.where : ''} ${at}`;
    case 'pause': return `paused${where} ${at}`;
    case 'time': return `stopped at ${at.slice(1, -1)}`;
    case 'count': return `stopped after ${r.session.instructions()} instructions${where} ${at}`;
    case 'entry': return 'ready';
    case 'start': return `at the start of the run ${at}`;
    case 'stalled': return `waiting for input: ${r.waitingText || 'an input'}`;
    default: return `${stop.reason}${where} ${at}`;
  }
}

function stopped(r, stop) {
  if (stop.ended) setStatus(`ended: ${stop.lastLine || stop.description || ''}`);
  else setStatus(stopText(stop, r));
  showState();
  // At a stop the variables and threads come into view.
  if (!stop.ended && stop.reason !== 'stalled') $('variables-panel').scrollIntoView({ block: 'nearest' });
}

// The program waits for an input: a serial line brings the serial field the focus.
function waiting(r, text) {
  if (/serial line/.test(text) && document.activeElement !== $('serial-in')) $('serial-in').focus({ preventScroll: false });
}

// A string's value as run control quotes it (C escapes), with the bytes of
// ISO-8859-1's printable upper half shown as their characters.
function stringText(value) {
  return value.replace(/\\(x([0-9A-Fa-f]{2})|.)/g, (all, esc, hex) => {
    const code = hex ? parseInt(hex, 16) : -1;
    return code >= 0xa0 ? String.fromCharCode(code) : all;
  });
}

const expanded = new Set();  // keys of the arrays open in the variables panel, kept from stop to stop

// Rows of the variables table: scope, name, type, value. An array's name
// cell has a button that lists its elements (rows of a two-index array)
// under it, each of which opens the same way.
function variableRows(table, scope, list, depth = 0, key = scope) {
  const r = app.runner;
  for (const v of list) {
    const tr = document.createElement('tr');
    const vkey = `${key}\u0000${v.name}`;
    const cells = [scope, '', v.type, v.type.startsWith('string') ? stringText(v.value) : v.value];
    for (const c of cells) {
      const td = document.createElement('td');
      td.textContent = c;
      tr.append(td);
    }
    const name = tr.children[1];
    name.style.paddingLeft = `${0.4 + depth * 1.1}rem`;
    if (v.ref === undefined) name.textContent = v.name;
    else {
      const open = expanded.has(vkey);
      const toggle = document.createElement('button');
      toggle.type = 'button';
      toggle.className = 'toggle';
      toggle.textContent = `${open ? '▾' : '▸'} ${v.name}`;
      toggle.setAttribute('aria-expanded', String(open));
      toggle.setAttribute('aria-label', `${v.name}: ${v.children} elements`);
      toggle.dataset.testid = 'variable-toggle';
      toggle.addEventListener('click', () => {
        if (expanded.has(vkey)) expanded.delete(vkey); else expanded.add(vkey);
        showState();
        const again = [...document.querySelectorAll('#variables .toggle')].find((b) => b.dataset.key === vkey);
        if (again) again.focus();
      });
      toggle.dataset.key = vkey;
      name.append(toggle);
    }
    table.append(tr);
    if (v.ref !== undefined && expanded.has(vkey)) variableRows(table, scope, r.children(v.ref), depth + 1, vkey);
  }
}

function clearState() {
  $('variables').replaceChildren();
  app.place = null;
}

// A frame as a debugger shows it: "lap(ms=2000) called from tasks.kvb:36",
// "main at blink.kvb:7", "task blink at tasks.kvb:17".
function frameTitle(t, frames, i) {
  const f = frames[i];
  const body = i === frames.length - 1;
  if (body) return `${t.id === 0 ? 'main' : `task ${t.name}`}${f.line ? ` at ${f.file}:${f.line}` : ''}`;
  const params = (f.locals || []).filter((v) => v.type.endsWith('(parameter)'))
    .map((v) => `${v.name}=${v.type.startsWith('string') ? stringText(v.value) : v.value}`);
  const caller = frames[i + 1];
  return `${f.function}(${params.join(', ')})${caller && caller.line ? ` called from ${caller.file}:${caller.line}` : ''}`;
}

function showState() {
  const r = app.runner;
  const panel = $('variables');
  clearState();
  const state = r.state();
  if (!state || !state.threads) return;
  const table = document.createElement('table');
  const head = document.createElement('tr');
  for (const c of ['scope', 'name', 'type', 'value']) {
    const th = document.createElement('th');
    th.textContent = c;
    head.append(th);
  }
  table.append(head);
  variableRows(table, 'global', state.globals || []);
  const stopThread = r.stop ? r.stop.thread : 0;
  for (const t of state.threads) {
    const frames = t.frames || [];
    frames.forEach((f, i) => {
      const tr = document.createElement('tr');
      tr.className = 'frame';
      tr.dataset.testid = 'frame';
      const th = document.createElement('th');
      th.colSpan = 4;
      th.textContent = frameTitle(t, frames, i);
      tr.append(th);
      table.append(tr);
      variableRows(table, i === frames.length - 1 ? t.name : f.function, f.locals || [], 0, `${t.name}\u0000${i}`);
    });
    if (t.id === stopThread) app.place = { file: t.file, line: t.line };
  }
  table.dataset.testid = 'variables-table';
  panel.append(table);
  const threads = document.createElement('p');
  threads.dataset.testid = 'threads';
  threads.textContent = state.threads.map((t) => `${t.name}: ${t.state}${t.waitingFor ? ` for ${t.waitingFor}` : ''}${t.line ? ` at ${t.file}:${t.line}` : ''}`).join('; ');
  panel.append(threads);
  if (app.place && app.place.file && app.place.file !== app.files.open && app.files.get(app.place.file)) openTab(app.place.file);
  markEditor();
}

function userInput(kind, channel, value) {
  const r = app.runner;
  if (r.session && r.mode === 'ended') return;
  if (!r.session || r.mode === 'idle') {
    // Before a run: taken as time-0 stimuli (switches and sliders are read
    // as set when the run starts; lines and IR keys are kept in order).
    if (kind === 'line' || kind === 'ir') {
      app.pending.push({ kind, value });
      setStatus(`not running: ${app.pending.length} ${app.pending.length === 1 ? 'input' : 'inputs'} for time 0 of the next run`);
      update();
    }
    return;
  }
  const why = r.input(kind, channel, value);
  if (why) setStatus(`input not taken: ${why}`);
  update();
}

// ---- downloads, stimuli, share ----

function download(name, bytes, type = 'application/octet-stream') {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function readLatin1(file) {
  return file.arrayBuffer().then((buf) => latin1(new Uint8Array(buf)));
}

// ---- tests ----

// Run tests: the main program's test file on the files as they are; a
// failure clicked runs the program with that test's inputs (and LINES) to
// where the expectation first failed, and stops there as a breakpoint would.
function setUpTests() {
  const panel = new TestPanel($('test-results'), {
    onMessage: (file, line, column) => { openTab(file); app.editor.goto(line, column); },
    onFailure: async (t, f, point) => {
      const lines = t.lines > 0;
      if ($('lines-switch').checked !== lines) { $('lines-switch').checked = lines; app.compiled = null; }
      if (!(await startRun(t.stimuli))) return;
      if (point.count) app.runner.runToCount(point.count); else app.runner.runTo(point.time);
      update();
    },
  });
  $('run-tests').addEventListener('click', async () => {
    const file = testFileOf(app.files);
    const name = app.files.main.replace(/\.kvb$/i, '') + '.kvt';
    if (!file) { panel.note(`no tests: add a test file ${name} (New, or Open…)`); return; }
    $('run-tests').disabled = true;
    try {
      panel.show(file, await runTests(app.files.files, file));
    } finally {
      $('run-tests').disabled = false;
    }
  });
}

// ---- start ----

async function start() {
  const words = await keywords();
  const m = await module();
  app.runner = new Runner({ update, stopped, waiting });
  app.board = new BoardPanel(JSON.parse(m.boardConstants()), userInput);
  app.arena = new ArenaPanel(m, examples.worlds || {}, app.board, (world) => {
    app.files.world = world;
    save();
    app.runner.close();  // a run keeps the world it was opened with
    update();
  });
  app.arena.isBusy = () => !!app.runner.session;
  app.runner.ownedInput = (kind, channel) => !!app.arena.owner(kind, channel);
  app.editor = new CodeEditor($('editor'), words, {
    onChange: (text) => { app.files.current().text = text; save(); scheduleCheck(); },
    onBreakpoints: (lines) => {
      const f = app.files.current();
      f.breakpoints = lines;
      save();
      if (app.runner.session) app.runner.setBreakpoints(f.name, lines);
    },
  });

  const select = $('example-select');
  for (const name of Object.keys(examples.files).filter((n) => !n.includes('/') && n.endsWith('.kvb'))) {
    const o = document.createElement('option');
    o.value = o.textContent = name;
    select.append(o);
  }
  const exampleStimuli = (name) => (examples.stimuli[name]
    ? { name: name.replace(/\.kvb$/, '.stim'), text: examples.stimuli[name], example: name } : null);
  select.addEventListener('change', () => {
    loadFileSet(exampleSet(select.value));
    setStimuli(exampleStimuli(select.value));
    save();
  });

  // A link's files, else the stored ones, else the first example; what
  // could not be read is said on the page.
  const shared = await fromFragment(window.location.hash);
  const stored = loadStored(window.localStorage);
  notice('link', shared ? shared.message : '');
  notice('storage', stored.message);
  app.files = (shared && shared.set) || stored.set || exampleSet('blink.kvb');
  setStimuli(!(shared && shared.set) && !stored.set ? exampleStimuli('blink.kvb') : null);
  select.value = app.files.main;
  notice('world', app.files.world ? app.arena.use(app.files.world, true) : '');
  if (!app.files.world) app.arena.use(null, true);
  openTab(app.files.open);
  scheduleCheck();

  $('new-file').addEventListener('click', () => {
    const given = prompt('Name of the new file (for example lib/util.kvb)', 'new.kvb');
    if (!given) return;
    const name = /\.kv[bt]$/i.test(given) ? given : given + '.kvb';
    const clash = app.files.files.find((f) => f.name.startsWith(name + '/') || name.startsWith(f.name + '/'));
    const why = nameProblem(name) || (clash ? `also the name of a folder of ${clash.name}` : '');
    notice('name', why ? `file ${JSON.stringify(name)} refused (${why})` : '');
    if (why) return;
    app.files.add(name, '');
    openTab(app.files.open);
  });
  $('open-file').addEventListener('change', async (ev) => {
    for (const file of ev.target.files) app.files.add(file.name, (await readLatin1(file)).replace(/\r\n?/g, '\n'));
    ev.target.value = '';
    openTab(app.files.open);
  });
  $('save-file').addEventListener('click', () => {
    const f = app.files.current();
    const encoded = encodeFile(f.name, f.text);
    if (encoded.error) { showCompile({ status: 1, console: encoded.error.text, diagnostics: [encoded.error], outputs: null }); return; }
    download(f.name.split('/').pop(), encoded.bytes);
  });
  $('compile').addEventListener('click', () => doCompile());
  $('lines-switch').addEventListener('change', () => { app.compiled = null; scheduleCheck(); });
  $('download-hex').addEventListener('click', () => {
    const o = app.compiled && app.compiled.outputs;
    if (o && o.hex) download(o.hexName.split('/').pop(), o.hex, 'text/plain');
  });
  $('download-kvo').addEventListener('click', () => {
    const o = app.compiled && app.compiled.outputs;
    if (o && o.image) download('output.kvo', o.image);
  });
  $('share').addEventListener('click', async () => {
    const fragment = await shareFragment(app.files);
    const url = window.location.href.replace(/#.*$/, '') + fragment;
    $('share-link').value = url;
    history.replaceState(null, '', fragment);
    try { await navigator.clipboard.writeText(url); } catch { /* not allowed here: the link is in the field */ }
  });
  $('stimuli-load').addEventListener('change', async (ev) => {
    const file = ev.target.files[0];
    if (!file) return;
    setStimuli({ name: file.name, text: await readLatin1(file) });
    ev.target.value = '';
  });
  $('stimuli-clear').addEventListener('click', () => setStimuli(null));
  $('stimuli-save').addEventListener('click', () => {
    const text = app.runner.session ? app.runner.stimuliText()
      : `# inputs of a playground run, times in microseconds\n${initialStimuli()}`;
    download('recorded.stim', text, 'text/plain');
  });
  $('log-download').addEventListener('click', async () => {
    download('run.log', bytesOf(await app.runner.wholeLog()), 'text/plain');
  });

  $('run').addEventListener('click', run);
  setUpTests();
  $('pause').addEventListener('click', () => { app.runner.pause(); update(); });
  $('continue').addEventListener('click', () => { app.runner.play(); update(); });
  const stepFromRest = async (action) => {
    if (!app.runner.session && !(await startRun())) return;
    app.runner.step(action);
  };
  $('step').addEventListener('click', () => stepFromRest('in'));
  $('step-over').addEventListener('click', () => stepFromRest('over'));
  $('step-out').addEventListener('click', () => app.runner.step('out'));
  $('step-back').addEventListener('click', () => app.runner.step('back'));
  $('reverse-continue').addEventListener('click', () => app.runner.step('reverse'));
  $('run-to-time').addEventListener('click', async () => {
    const ms = parseFloat($('run-to-time-input').value);
    if (!(ms >= 0)) return;
    if (!app.runner.session && !(await startRun())) return;
    app.runner.runTo(Math.round(ms * 1000));
  });
  $('reset').addEventListener('click', () => { app.runner.close(); setStatus('not running'); update(); clearState(); markEditor(); });
  const speed = $('speed');
  const showSpeed = () => {
    const s = SPEEDS[+speed.value];
    app.runner.speed = s;
    const text = s === Infinity ? 'as fast as it goes' : `${s}x`;
    $('speed-text').textContent = text;
    speed.setAttribute('aria-valuetext', text);
  };
  speed.addEventListener('input', showSpeed);
  showSpeed();

  document.addEventListener('keydown', (ev) => {
    const keys = { F5: 'run', F6: 'pause', F8: ev.shiftKey ? 'reverse-continue' : 'continue', F10: ev.shiftKey ? 'step-back' : 'step-over', F11: ev.shiftKey ? 'step-out' : 'step' };
    if (ev.ctrlKey && ev.key === 'b') keys.b = 'compile';
    const id = keys[ev.key];
    // A shortcut whose control cannot act now does nothing: it must not fall
    // through to the browser (F5 would reload the page in the middle of a run).
    if (!id) return;
    ev.preventDefault();
    if (!$(id).disabled) $(id).click();
  });
  // The labels that stand for hidden file inputs act as buttons from the keyboard.
  for (const label of document.querySelectorAll('label[data-opens]')) {
    label.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      $(label.dataset.opens).click();
    });
  }
  update();
  document.body.dataset.readyMs = performance.now().toFixed(1);
  document.body.dataset.ready = '1';
  setTimeout(() => warmUp().catch((e) => console.error('warm-up failed:', e)), 50);
}

module().then(start).catch((e) => {
  setStatus(`the playground could not start: ${e.message || e}`);
  throw e;
});
