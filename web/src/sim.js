// The run of the page: a run-control session in the WebAssembly module,
// driven a slice of real time at a time. The run goes ahead in virtual time
// only as far as the time shown (speed x real time), so pause, breakpoints and
// inputs act at the time the user sees. A program that waits for an input
// waits for the user: the clock goes on at the chosen speed (at "as fast as
// it goes" the run pauses there), and an input is taken at the time shown.
//
// What the page keeps of the run is bounded at any speed and run length: the
// board is the module's at the run's point; the log and the terminal keep
// their last lines (the whole log is made again by a replay for download);
// the plot's events are capped, the oldest half thinned when full; only the
// inputs (for Save) are all kept.
import { module, writeTree } from './wasm.js';

export const SPEEDS = [0.01, 0.1, 0.25, 0.5, 1, 2, 10, 100, Infinity];
const BUDGET = 200000;  // instructions per command, so that the page stays responsive
// A command that logs much gets a smaller budget next time, so that one
// command's events stay a few thousand (a program printing at full speed).
const EVENTS_PER_COMMAND = 1000;
const FRAME_MS = 30;  // real time the run takes at a time at full speed
export const LOG_WINDOW = 2000;       // log lines shown
export const TERMINAL_WINDOW = 500;   // terminal lines shown
const LOG_KEEP = 4 * LOG_WINDOW;      // log lines kept, for the window after a step back
const TERMINAL_KEEP = 4 * TERMINAL_WINDOW;
export const SIGNAL_CAP = 100000;     // plot events kept

// A string as the stimuli parser reads it: quoted, with C escapes.
export function stimulusQuote(s) {
  return '"' + Array.from(s, (c) => {
    const code = c.charCodeAt(0);
    if (c === '"' || c === '\\') return '\\' + c;
    if (c === '\r') return '\\r';
    if (c === '\n') return '\\n';
    if (c === '\t') return '\\t';
    if (code < 0x20 || code >= 0x7f) return '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
    return c;
  }).join('') + '"';
}

// Stimuli-file text for one input event, as the stimuli parser reads it back.
function stimulusLine(e) {
  const t = `${e.t}us`;
  switch (e.kind) {
    case 'in': return `${t} in ${e.ch} ${e.v}`;
    case 'analog': return e.dur > 0 ? `${t} analog ${e.ch} ${e.v} over ${e.dur}us` : `${t} analog ${e.ch} ${e.v}`;
    case 'ir': return `${t} ir ${e.v}`;
    case 'serialIn': return `${t} serial ${stimulusQuote(e.text)}`;
    default: return null;
  }
}

const INPUT_KINDS = new Set(['in', 'analog', 'ir', 'serialIn']);
const SIGNAL_KINDS = new Set(['motor', 'out', 'in', 'analog']);

// The last index of `list` (sorted by t) whose t is at most `time`, plus one.
function countUpTo(list, time) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].t <= time) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Keeps the newest `keep` entries once the list holds a quarter more.
function trim(list, keep) {
  if (list.length > keep + (keep >> 2)) list.splice(0, list.length - keep);
}

export class Runner {
  // view: { update(runner), stopped(runner, stop), waiting(runner, text) }
  constructor(view) {
    this.view = view;
    this.session = null;
    this.speed = 1;
    this.timer = null;
    this.ownedInput = () => false;  // (kind, channel): an input the world drives, left out of Save
    this.reset();
  }

  reset() {
    this.seq = 0;         // events received from the module
    this.log = [];        // { n, t, line }, the newest LOG_KEEP or so
    this.logCut = false;  // older lines were let go
    this.terminal = [];   // { n, t, text }, "< " received by the PC, "> " sent
    this.terminalCut = false;
    this.signals = [];    // { n, t, kind, ch, v } for the plot
    this.inputs = [];     // every input event, for Save
    this.version = 0;     // grows with every change of the lists above
    this.board = null;
    this.shown = 0;       // virtual time shown, us
    this.mode = 'idle';   // idle, running, paused, ended
    this.stop = null;
    this.target = null;   // run to time: the time to stop at
    this.ended = null;
    this.waitingText = '';
    this.lastStep = null;
    this.budget = BUDGET;
  }

  get time() { return this.session ? this.session.time() : 0; }

  // files: { image, info, source, map } as bytes; the run keeps them for
  // the replay that writes the whole log.
  // world: the world file's text, or "" for none.
  async open(stimuli, files, world = '') {
    const m = await module();
    this.close();
    writeTree(m.FS, '/run', runFiles(files));
    this.session = new m.PageRun();
    const taken = JSON.parse(this.session.setWorld(world));
    if (!taken.ok) {
      this.close();
      return { ok: false, errors: taken.errors };
    }
    this.world = world;
    const opened = JSON.parse(this.session.open('/run', stimuli));
    if (!opened.ok) {
      this.close();
      return opened;
    }
    this.files = files;
    this.names = opened.names;
    this.mode = 'paused';
    this.stop = { reason: 'entry', thread: 0 };
    this.drain();
    return opened;
  }

  close() {
    clearTimeout(this.timer);
    this.timer = null;
    if (this.session) this.session.delete();
    this.session = null;
    this.reset();
  }

  drain() {
    const fresh = JSON.parse(this.session.takeEvents());
    for (const e of fresh) {
      const n = this.seq++;
      if (e.line) this.log.push({ n, t: e.t, line: e.line });
      if (e.kind === 'serialOut') this.terminal.push({ n, t: e.t, text: '< ' + e.text });
      else if (e.kind === 'serialIn') this.terminal.push({ n, t: e.t, text: '> ' + e.text.replace(/\r/g, '') });
      if (SIGNAL_KINDS.has(e.kind)) this.signals.push({ n, t: e.t, kind: e.kind, ch: e.ch, v: e.v });
      if (INPUT_KINDS.has(e.kind)) this.inputs.push({ ...e, n });
    }
    if (fresh.length) {
      this.version++;
      if (this.log.length > LOG_KEEP + (LOG_KEEP >> 2)) this.logCut = true;
      if (this.terminal.length > TERMINAL_KEEP + (TERMINAL_KEEP >> 2)) this.terminalCut = true;
      trim(this.log, LOG_KEEP);
      trim(this.terminal, TERMINAL_KEEP);
      if (this.signals.length > SIGNAL_CAP) this.thinSignals();
    }
    this.board = JSON.parse(this.session.board());
    return fresh.length;
  }

  // The older half of the plot's events keeps every other one.
  thinSignals() {
    const half = this.signals.length >> 1;
    const older = this.signals.slice(0, half).filter((_, i) => i % 2 === 0);
    this.signals = older.concat(this.signals.slice(half));
  }

  setBreakpoints(file, lines) {
    if (!this.session) return [];
    return JSON.parse(this.session.setBreakpoints(file, lines.join(',')));
  }

  command(action, { time = 0, count = 0 } = {}) {
    const thread = this.stop && this.stop.thread >= 0 ? this.stop.thread : 0;
    const stop = JSON.parse(this.session.resume(action, thread, time, count, this.budget));
    if (stop.refused) throw new Error(stop.refused);
    const events = this.drain();
    this.budget = Math.max(1000, Math.min(BUDGET, Math.round(this.budget * EVENTS_PER_COMMAND / Math.max(events, 1))));
    return stop;
  }

  // A stop that is not the end of a budget or of a slice of real time.
  halted(stop) {
    this.stop = stop;
    this.shown = stop.time;
    this.mode = stop.ended ? 'ended' : 'paused';
    clearTimeout(this.timer);
    this.timer = null;
    this.noteWaiting();
    this.view.stopped(this, stop);
    this.view.update(this);
  }

  // What the program waits for now, told to the view when it changes.
  noteWaiting() {
    const text = this.session && this.mode !== 'ended' ? this.session.waiting() : '';
    if (text !== this.waitingText) {
      this.waitingText = text;
      if (text) this.view.waiting(this, text);
    }
  }

  play() {
    if (!this.session || this.mode === 'ended') return;
    this.mode = 'running';
    this.lastStep = null;
    this.last = performance.now();
    this.tick();
  }

  pause() {
    if (this.mode !== 'running') return;
    this.halted({ ...(this.stop || {}), reason: 'pause', time: this.session.time(), ended: false, where: '', thread: this.stop ? this.stop.thread : 0 });
  }

  tick() {
    this.timer = null;
    if (this.mode !== 'running') return;
    const now = performance.now();
    const real = Math.min(now - this.last, 100);
    this.last = now;
    let stop = null;
    if (this.speed === Infinity && this.target === null) {
      // As fast as it goes: commands for a frame's worth of real time, then
      // the page gets its turn to draw and take clicks.
      // A command that would end past the frame is left to the next one.
      let took = 0;
      do {
        const before = performance.now();
        stop = this.command('continue');
        took = performance.now() - before;
      } while (stop.reason === 'budget' && performance.now() - now + took < FRAME_MS);
      this.shown = stop.time;
    } else {
      // The run goes to the time shown; while every task waits for an
      // input, run control idles the clock on to it.
      let goal = this.speed === Infinity ? Infinity : this.shown + Math.max(1, Math.round(real * 1000 * this.speed));
      if (this.target !== null) goal = Math.min(goal, this.target);
      if (!this.ended && this.session.time() < goal) stop = this.command(goal === Infinity ? 'continue' : 'time', { time: goal });
      const reached = this.session.time();
      this.shown = Math.min(goal, Math.max(reached, this.shown));
      if (stop && stop.ended) this.ended = stop;
      if (this.ended && this.shown >= this.ended.time) stop = this.ended;
      else if (stop && (stop.reason === 'time' || stop.reason === 'budget' || stop.ended)) stop = null;
      if (this.target !== null && this.shown >= this.target) {
        this.target = null;
        stop = stop || { ...this.stop, reason: 'time', time: this.shown, ended: false };
      }
    }
    if (stop && stop.reason !== 'budget') {
      this.target = null;
      this.halted(stop);
      return;
    }
    this.noteWaiting();
    this.view.update(this);
    this.timer = setTimeout(() => this.tick(), this.speed === Infinity ? 0 : 16);
  }

  runTo(time) {
    if (!this.session || this.mode === 'ended') return;
    this.target = time;
    this.play();
  }

  // To `count` instructions from the start of the run (breakpoints still stop).
  runToCount(count) {
    if (!this.session || this.mode !== 'paused') return;
    const left = () => Math.max(0, count - this.session.instructions());
    let stop = this.command('count', { count: left() });
    while (stop.reason === 'budget') stop = this.command('count', { count: left() });
    this.ended = stop.ended ? stop : null;
    this.shown = stop.time;
    this.halted(stop);
  }

  step(action) {
    if (!this.session || this.mode === 'running' || this.mode === 'ended' && action !== 'back' && action !== 'reverse') return;
    let stop = this.command(action);
    while (stop.reason === 'budget') stop = this.command(action);
    this.ended = stop.ended ? stop : null;
    this.shown = stop.time;
    this.lastStep = stop.reason === 'stalled' ? action : null;
    this.halted(stop);
  }

  // A change the user makes on the board at the point the run is at. After a
  // step back the events past this point are the old future: a write drops
  // them (run control logs the new future from here), so the board, log and
  // plot show only what the changed run does. A run that stopped because it
  // waits for input goes on from there (a step that waited is made again).
  input(kind, channel, value) {
    if (!this.session) return 'no run';
    const s = this.session;
    const past = s.eventCount();
    let why;
    switch (kind) {
      case 'in': why = s.setInput(channel, value); break;
      case 'analog': why = s.setAnalog(channel, value); break;
      case 'ir': why = s.setIr(value); break;
      case 'line': why = s.sendSerial(value + '\r'); break;
      default: return 'unknown input';
    }
    if (!why && past < this.seq) {
      const keep = (list) => list.filter((e) => e.n < past);
      this.log = keep(this.log);
      this.terminal = keep(this.terminal);
      this.signals = keep(this.signals);
      this.inputs = keep(this.inputs);
      this.seq = past;
      this.version++;
      this.ended = null;
    }
    this.drain();
    if (!why && this.mode === 'paused' && this.stop && this.stop.reason === 'stalled') {
      if (this.lastStep) this.step(this.lastStep);
      else this.play();
    }
    return why;
  }

  state() { return this.session ? JSON.parse(this.session.state()) : null; }
  // The elements of an array that state() or children() gave a `ref`.
  children(ref) { return this.session ? JSON.parse(this.session.children(ref)) : []; }

  // The run's inputs so far (from the stimuli and from the user) as a stimuli file.
  stimuliText() {
    const lines = ['# inputs of a playground run, times in microseconds'];
    for (const e of this.inputs) {
      const line = stimulusLine(e);
      if (line && !this.ownedInput(e.kind, e.ch)) lines.push(line);
    }
    return lines.join('\n') + '\n';
  }

  // The last LOG_WINDOW lines of the log up to the time shown: { text, cut }
  // where `cut` says that earlier lines are not shown.
  logWindow() {
    const end = countUpTo(this.log, this.shown);
    const start = Math.max(0, end - LOG_WINDOW);
    let text = '';
    for (let i = start; i < end; i++) text += this.log[i].line;
    return { text, cut: start > 0 || this.logCut };
  }

  // The terminal's last lines up to the time shown.
  terminalWindow() {
    const end = countUpTo(this.terminal, this.shown);
    const lines = [];
    for (let i = Math.max(0, end - TERMINAL_WINDOW); i < end; i++) lines.push(this.terminal[i].text);
    return lines;
  }

  // The whole log of the run up to where it is, made again by a replay of
  // its program with its inputs in a session of its own (run control is
  // deterministic), a command at a time so that the page stays responsive.
  async wholeLog() {
    if (!this.session) return '';
    const m = await module();
    writeTree(m.FS, '/replay', runFiles(this.files));
    const replay = new m.PageRun();
    const parts = [];
    try {
      replay.keepLogOnly();
      replay.setWorld(this.world || '');
      if (!JSON.parse(replay.open('/replay', this.stimuliText())).ok) return '';
      const ended = this.mode === 'ended';
      const goal = this.session.instructions();
      for (;;) {
        const left = goal - replay.instructions();
        if (!ended && left <= 0) break;
        const stop = JSON.parse(ended ? replay.resume('continue', 0, 0, 0, BUDGET * 5) : replay.resume('count', 0, 0, left, BUDGET * 5));
        parts.push(JSON.parse(replay.takeLog()));
        if (stop.reason !== 'budget') break;
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
      parts.push(JSON.parse(replay.takeLog()));
    } finally {
      replay.delete();
    }
    return parts.join('');
  }
}

// A compile's outputs as the files a run opens.
function runFiles(files) {
  const tree = { 'output.kvo': files.image };
  if (files.info) tree['info.kvo'] = files.info;
  if (files.source) tree['source.kvb'] = files.source;
  if (files.map) tree['debug.kvo'] = files.map;
  return tree;
}
