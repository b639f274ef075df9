// The playground page: files in tabs, compile, the board and run control.
// Element ids and data-testids are a contract (docs/playground.md).
import { keywords, module, latin1, warmUp } from './wasm.js';
import { compile, encodeFile } from './compile.js';
import { CodeEditor } from './editor.js';
import { FileSet, loadStored, store, shareFragment, fromFragment } from './files.js';
import { BoardPanel, BoardFold } from './board.js';
import { drawPlot } from './plot.js';
import { Runner, SPEEDS } from './sim.js';

const $ = (id) => document.getElementById(id);
const examples = JSON.parse($('examples-data').textContent);

const app = {
  files: null,
  compiled: null,      // the last compile: { status, console, diagnostics, outputs, key }
  stimuli: null,       // { name, text } loaded by the user
  editor: null,
  runner: null,
  board: null,
  fold: new BoardFold(),
};

// ---- files and tabs ----

function exampleSet(name) {
  // The example with every file of examples/lib, which its includes name.
  const files = [{ name, text: examples.files[name].replace(/\r\n/g, '\n'), breakpoints: [] }];
  for (const [lib, text] of Object.entries(examples.files))
    if (lib.includes('/') && new RegExp(`#include\\s+${lib.replace(/\.kvb$/, '')}\\b`, 'i').test(examples.files[name]))
      files.push({ name: lib, text: text.replace(/\r\n/g, '\n'), breakpoints: [] });
  return new FileSet(files, name, name);
}

function save() { store(window.localStorage, app.files); }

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
    b.addEventListener('dblclick', () => { app.files.main = f.name; save(); renderTabs(); });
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
}

// ---- compiling ----

function compileKey() {
  return JSON.stringify([app.files.files.map((f) => [f.name, f.text]), app.files.main, $('lines-switch').checked]);
}

async function doCompile() {
  const key = compileKey();
  if (app.compiled && app.compiled.key === key) return app.compiled;
  const result = await compile(app.files.files, app.files.main, $('lines-switch').checked);
  result.key = key;
  app.compiled = result;
  document.body.dataset.compileMs = result.ms === undefined ? '' : result.ms.toFixed(2);
  showCompile(result);
  return result;
}

function showCompile(result) {
  const list = $('diagnostics');
  list.replaceChildren();
  $('console').textContent = result ? result.console : '';
  $('download-hex').disabled = !(result && result.outputs && result.outputs.hex);
  $('download-kvo').disabled = !(result && result.outputs && result.outputs.image);
  if (!result) return;
  for (const d of result.diagnostics) {
    const li = document.createElement('li');
    li.className = d.severity;
    li.dataset.testid = 'diagnostic';
    li.tabIndex = 0;
    li.textContent = d.text;
    const go = () => { if (app.files.get(d.file)) { openTab(d.file); app.editor.goto(d.line, d.column); } };
    li.addEventListener('click', go);
    li.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') go(); });
    list.append(li);
  }
  if (result.status === 0 && !result.diagnostics.some((d) => d.severity === 'error')) {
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

function markEditor() {
  if (!app.editor || !app.files) return;
  const open = app.files.open;
  const diags = app.compiled ? app.compiled.diagnostics.filter((d) => d.file === open) : [];
  let current = 0;
  const r = app.runner;
  if (r && r.mode === 'paused' && app.place && app.place.file === open) current = app.place.line;
  app.editor.mark(current, diags);
}

// ---- running ----

function setStatus(text) { $('run-status').textContent = text; }

async function startRun() {
  const result = await doCompile();
  if (result.status !== 0) {
    setStatus('not run: the program has errors');
    return false;
  }
  const stimuli = initialStimuli() + (app.stimuli ? app.stimuli.text : '');
  const opened = await app.runner.open(stimuli);
  app.runKey = result.key;
  $('event-log').textContent = '';
  if (!opened.ok) {
    setStatus(opened.errors.join('; '));
    return false;
  }
  for (const f of app.files.files) if ((f.breakpoints || []).length) app.runner.setBreakpoints(f.name, f.breakpoints);
  return true;
}

// Inputs the user set before the run starts, as stimuli at time 0.
function initialStimuli() {
  const lines = [];
  app.board.switches.forEach((box, p) => { if (box.checked) lines.push(`0 in ${p} 1`); });
  app.board.sliders.forEach((s, c) => { if (+s.range.value) lines.push(`0 analog ${c} ${s.range.value}`); });
  return lines.length ? lines.join('\n') + '\n' : '';
}

async function run() {
  const r = app.runner;
  // A paused run goes on, unless the program was changed since it started:
  // then Run runs the program as it is now.
  if (r.mode === 'paused' && r.session && app.runKey === compileKey()) { r.play(); update(); return; }
  if (await startRun()) { r.play(); update(); }
}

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
  $('virtual-time').textContent = (r.shown / 1000).toFixed(3);
  if (running) setStatus('running');
  else if (r.mode === 'idle' && !$('run-status').textContent) setStatus('not running');
  app.board.show(app.fold.at(r.events, r.shown));
  const log = r.logText();
  const pane = $('event-log');
  if (log.fresh) pane.textContent = log.text;
  else if (log.added) pane.append(log.added);
  if (log.fresh || log.added) pane.scrollTop = pane.scrollHeight;
  drawPlot($('plot'), r.events, r.shown);
}

function stopped(r, stop) {
  const at = (stop.time / 1000).toFixed(3);
  const label = {
    exception: `run-time error: ${stop.error} (${at} ms)`, breakpoint: `stopped at a breakpoint (${at} ms)`,
    step: `stepped (${at} ms)`, pause: `paused (${at} ms)`, time: `stopped at ${at} ms`, entry: 'ready',
    start: 'at the start of the run', stalled: `every task waits for input (${at} ms)`,
  }[stop.reason] || `${stop.reason} (${at} ms)`;
  if (stop.ended) setStatus(`ended: ${stop.lastLine || stop.description || ''}`);
  else setStatus(stop.description && stop.description !== label ? `${label}: ${stop.description}` : label);
  showState();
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

function showState() {
  const r = app.runner;
  const panel = $('variables');
  panel.replaceChildren();
  app.place = null;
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
    (t.frames || []).forEach((f, i) => variableRows(table, i === 0 ? `${t.name}` : `${t.name} > ${f.function}`, f.locals || []));
    if (t.id === stopThread) app.place = { file: t.file, line: t.line };
  }
  table.dataset.testid = 'variables-table';
  panel.append(table);
  const threads = document.createElement('p');
  threads.dataset.testid = 'threads';
  threads.textContent = state.threads.map((t) => `${t.name}: ${t.state}${t.line ? ` at ${t.file}:${t.line}` : ''}`).join('; ');
  panel.append(threads);
  if (app.place && app.place.file && app.place.file !== app.files.open && app.files.get(app.place.file)) openTab(app.place.file);
  markEditor();
}

function userInput(kind, channel, value) {
  const r = app.runner;
  if (!r.session || r.mode === 'ended' || r.mode === 'idle') return;  // before a run: taken as time-0 stimuli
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

// ---- start ----

async function start() {
  const words = await keywords();
  app.runner = new Runner({ update, stopped });
  app.board = new BoardPanel(words.filter((w) => w.kind === 'constant'), userInput);
  app.editor = new CodeEditor($('editor'), words, {
    onChange: (text) => { app.files.current().text = text; save(); },
    onBreakpoints: (lines) => {
      const f = app.files.current();
      f.breakpoints = lines;
      save();
      if (app.runner.session) app.runner.setBreakpoints(f.name, lines);
    },
  });

  const select = $('example-select');
  for (const name of Object.keys(examples.files).filter((n) => !n.includes('/'))) {
    const o = document.createElement('option');
    o.value = o.textContent = name;
    select.append(o);
  }
  select.addEventListener('change', () => {
    loadFileSet(exampleSet(select.value));
    app.stimuli = examples.stimuli[select.value] ? { name: select.value.replace(/\.kvb$/, '.stim'), text: examples.stimuli[select.value] } : null;
    $('stimuli-name').textContent = app.stimuli ? app.stimuli.name : 'none';
    save();
  });

  const shared = await fromFragment(window.location.hash);
  const stored = loadStored(window.localStorage);
  app.files = shared || stored.set || exampleSet('blink.kvb');
  if (!shared && !stored.set) {
    app.stimuli = { name: 'blink.stim', text: examples.stimuli['blink.kvb'] || '' };
    $('stimuli-name').textContent = 'blink.stim';
  }
  select.value = app.files.main;
  openTab(app.files.open);

  $('new-file').addEventListener('click', () => {
    const name = prompt('Name of the new file (for example lib/util.kvb)', 'new.kvb');
    if (!name) return;
    app.files.add(/\.kvb$/i.test(name) ? name : name + '.kvb', '');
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
  $('lines-switch').addEventListener('change', () => { app.compiled = null; });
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
    app.stimuli = { name: file.name, text: await readLatin1(file) };
    $('stimuli-name').textContent = file.name;
    ev.target.value = '';
  });
  $('stimuli-save').addEventListener('click', () => download('recorded.stim', app.runner.stimuliText(), 'text/plain'));

  $('run').addEventListener('click', run);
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
  $('reset').addEventListener('click', () => { app.runner.close(); setStatus('not running'); update(); showState(); });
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
