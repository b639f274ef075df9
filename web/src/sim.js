// The run of the page: a run-control session in the WebAssembly module,
// driven a slice of real time at a time. The run goes ahead in virtual time
// only as far as the time shown (speed x real time), so pause, breakpoints and
// inputs act at the time the user sees; the board and the plot show the
// events up to that time.
import { module } from './wasm.js';

export const SPEEDS = [0.01, 0.1, 0.25, 0.5, 1, 2, 10, 100, Infinity];
const BUDGET = 200000;  // instructions per command, so that the page stays responsive
const ACTION = { continue: 0, over: 1, in: 2, out: 3, instruction: 4, back: 5, reverse: 6, time: 7, count: 8 };

// Stimuli-file text for one input event, as the stimuli parser reads it back.
function stimulusLine(e) {
  const t = `${e.t}us`;
  const quote = (s) => '"' + Array.from(s, (c) => {
    const code = c.charCodeAt(0);
    if (c === '"' || c === '\\') return '\\' + c;
    if (c === '\r') return '\\r';
    if (c === '\n') return '\\n';
    if (c === '\t') return '\\t';
    if (code < 0x20 || code >= 0x7f) return '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
    return c;
  }).join('') + '"';
  switch (e.kind) {
    case 'in': return `${t} in ${e.ch} ${e.v}`;
    case 'analog': return e.dur > 0 ? `${t} analog ${e.ch} ${e.v} over ${e.dur}us` : `${t} analog ${e.ch} ${e.v}`;
    case 'ir': return `${t} ir ${e.v}`;
    case 'serialIn': return `${t} serial ${quote(e.text)}`;
    default: return null;
  }
}

export class Runner {
  // view: { update(runner), stopped(runner, stop) }
  constructor(view) {
    this.view = view;
    this.session = null;
    this.events = [];
    this.shown = 0;       // virtual time shown, us
    this.mode = 'idle';   // idle, running, paused, ended
    this.speed = 1;
    this.stop = null;
    this.timer = null;
    this.target = null;   // run to time: the time to stop at
  }

  get time() { return this.session ? this.session.time() : 0; }

  async open(stimuli) {
    const m = await module();
    this.close();
    this.session = new m.PageRun();
    const opened = JSON.parse(this.session.open('/work', stimuli));
    if (!opened.ok) {
      this.close();
      return opened;
    }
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
    this.events = [];
    this.shown = 0;
    this.mode = 'idle';
    this.stop = null;
    this.target = null;
    this.ended = null;
  }

  drain() {
    const fresh = JSON.parse(this.session.takeEvents());
    for (const e of fresh) this.events.push(e);
  }

  setBreakpoints(file, lines) {
    if (!this.session) return [];
    return JSON.parse(this.session.setBreakpoints(file, lines.join(',')));
  }

  command(action, { time = 0, count = 0 } = {}) {
    const thread = this.stop && this.stop.thread >= 0 ? this.stop.thread : 0;
    const stop = JSON.parse(this.session.resume(ACTION[action], thread, time, count, BUDGET));
    this.drain();
    return stop;
  }

  // A stop that is not the end of a budget or of a slice of real time.
  halted(stop) {
    this.stop = stop;
    this.shown = stop.time;
    this.mode = stop.ended ? 'ended' : 'paused';
    clearTimeout(this.timer);
    this.timer = null;
    this.view.stopped(this, stop);
    this.view.update(this);
  }

  play() {
    if (!this.session || this.mode === 'ended') return;
    this.mode = 'running';
    this.last = performance.now();
    this.tick();
  }

  pause() {
    if (this.mode !== 'running') return;
    this.halted({ ...(this.stop || {}), reason: 'pause', time: this.session.time(), ended: false, thread: this.stop ? this.stop.thread : 0 });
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
      do stop = this.command('continue');
      while (stop.reason === 'budget' && performance.now() - now < 30);
      this.shown = stop.time;
    } else {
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
    this.view.update(this);
    this.timer = setTimeout(() => this.tick(), this.speed === Infinity ? 0 : 16);
  }

  runTo(time) {
    if (!this.session || this.mode === 'ended') return;
    this.target = time;
    this.play();
  }

  step(action) {
    if (!this.session || this.mode === 'running' || this.mode === 'ended' && action !== 'back' && action !== 'reverse') return;
    let stop = this.command(action);
    while (stop.reason === 'budget') stop = this.command(action);
    this.ended = stop.ended ? stop : null;
    this.shown = stop.time;
    this.halted(stop);
  }

  // A change the user makes on the board at the point the run is at. After a
  // step back the events past this point are the old future: a write drops
  // them (run control logs the new future from here), so the board, log and
  // plot show only what the changed run does.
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
    if (!why && past < this.events.length) {
      this.events = this.events.slice(0, past);
      this.ended = null;
    }
    this.drain();
    return why;
  }

  state() { return this.session ? JSON.parse(this.session.state()) : null; }
  // The elements of an array that state() or children() gave a `ref`.
  children(ref) { return this.session ? JSON.parse(this.session.children(ref)) : []; }

  // The run's inputs so far (from the stimuli and from the user) as a stimuli file.
  stimuliText() {
    const lines = ['# inputs of a playground run, times in microseconds'];
    for (const e of this.events) {
      const line = stimulusLine(e);
      if (line) lines.push(line);
    }
    return lines.join('\n') + '\n';
  }

  // The event log as bsim prints it, up to `upTo`: { text, fresh }, where
  // `fresh` says whether the text only grew since the last call (an append
  // for the page) or must be shown anew (after a step back or a new run).
  logText(upTo = this.shown) {
    const cache = this.logCache;
    if (!cache || cache.events !== this.events || upTo < cache.upTo) {
      this.logCache = { events: this.events, upTo: -1, next: 0, text: '' };
      return { ...this.extendLog(upTo), fresh: true };
    }
    return { ...this.extendLog(upTo), fresh: false };
  }

  extendLog(upTo) {
    const cache = this.logCache;
    let added = '';
    while (cache.next < this.events.length && this.events[cache.next].t <= upTo) added += this.events[cache.next++].line;
    cache.text += added;
    cache.upTo = upTo;
    return { text: cache.text, added };
  }
}
