// The board panel: LEDs for the output ports, the motor ports (1 to 3 and
// the others the named constants name), the LCD, switches, sliders, the IR
// keypad and the serial terminal. What it shows is the board at one virtual time,
// folded from the run's events; what the user sets goes to `onInput`.
export const OUTPUTS = 16;
export const INPUTS = 16;
export const ANALOG = 16;
export const MOTORS = 10;  // motor ports 1 to 10, as the named constants number them
const IR_KEYS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];

function emptyBoard() {
  return { motors: new Array(MOTORS + 1).fill(0), outputs: new Array(OUTPUTS).fill(0), inputs: new Array(INPUTS).fill(0),
    analog: new Array(ANALOG).fill(0), lcd: ['', ''], serial: [], ir: 0 };
}

function apply(b, e) {
  switch (e.kind) {
    case 'motor': b.motors[e.ch] = e.v; break;
    case 'out': b.outputs[e.ch] = e.v; break;
    case 'in': b.inputs[e.ch] = e.v; break;
    case 'analog': b.analog[e.ch] = e.v; break;
    case 'ir': b.ir = e.v; break;
    case 'lcd': b.lcd = e.text.split('\n').concat(['', '']).slice(0, 2); break;
    case 'serialOut': b.serial.push('< ' + e.text); break;
    case 'serialIn': b.serial.push('> ' + e.text.replace(/\r/g, '')); break;
    default: break;
  }
}

// The board at a virtual time: the events up to that time folded in order,
// carried on from the last call while the time only goes forward.
export class BoardFold {
  at(events, time) {
    if (this.events !== events || time < this.time) {
      this.events = events;
      this.board = emptyBoard();
      this.next = 0;
    }
    while (this.next < events.length && events[this.next].t <= time) apply(this.board, events[this.next++]);
    this.time = time;
    return this.board;
  }
}

function el(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k in e && typeof v !== 'string') e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

export class BoardPanel {
  // constants: [{ word: "#m1r", value }] from the compiler; onInput(kind, channel, value).
  constructor(constants, onInput) {
    this.onInput = onInput;
    const leds = document.getElementById('leds');
    this.leds = [];
    for (let p = 0; p < OUTPUTS; p++) {
      const led = el('div', { class: 'led', id: `led-${p}`, 'data-testid': `led-${p}`, role: 'img', 'aria-label': `output ${p}: off` },
        [el('i'), `${p}`]);
      led.dataset.on = '0';
      leds.append(led);
      this.leds.push(led);
    }
    // The constant table's motor port names (#m1r, #m3spd, #code1, ...) and
    // analog channel names (#ax, #d1, #avs3, ...), by their values.
    const named = (re, value) => constants.filter((c) => re.test(c.word) && c.value === value).map((c) => c.word);
    const motorNames = (m) => named(/^#(m\d(r|l|spd)|code\d)$/i, m);
    const analogNames = (c) => named(/^#(a[xyzv]|a\d|d\d|a[xv]s\d)$/i, c);
    const motors = document.getElementById('motors');
    this.motors = [];
    for (let m = 1; m <= MOTORS; m++) {
      const names = motorNames(m).join(' ');
      const meter = el('meter', { min: -255, max: 255, value: 0, 'aria-hidden': 'true' });
      const value = el('output', { id: `motor-${m}-value` }, ['0']);
      const label = `motor ${m}${names ? ' ' + names : ''}`;
      const row = el('div', { class: 'motor', id: `motor-${m}`, 'data-testid': `motor-${m}`, role: 'img', 'aria-label': `${label}: 0` },
        [el('span', { title: label }, [label]), meter, value]);
      row.dataset.value = '0';
      row.dataset.label = label;
      motors.append(row);
      this.motors.push({ row, meter, value });
    }
    this.lcd = [document.getElementById('lcd-row-1'), document.getElementById('lcd-row-2')];
    const switches = document.getElementById('switches');
    this.switches = [];
    for (let p = 0; p < INPUTS; p++) {
      const box = el('input', { type: 'checkbox', id: `switch-${p}`, 'data-testid': `switch-${p}`, 'aria-label': `digital input ${p}` });
      box.addEventListener('change', () => this.onInput('in', p, box.checked ? 1 : 0));
      switches.append(el('label', {}, [box, ` in ${p}`]));
      this.switches.push(box);
    }
    const sliders = document.getElementById('sliders');
    this.sliders = [];
    for (let c = 0; c < ANALOG; c++) {
      const range = el('input', { type: 'range', min: 0, max: 1023, value: 0, id: `slider-${c}`, 'data-testid': `slider-${c}`, 'aria-label': `analog input ${c}` });
      const shown = el('output', {}, ['0']);
      range.addEventListener('input', () => { shown.textContent = range.value; });
      range.addEventListener('change', () => this.onInput('analog', c, +range.value));
      const names = analogNames(c).join(' ');
      sliders.append(el('label', { title: names }, [`a${c}`, range, shown]));
      if (names) range.setAttribute('aria-label', `analog input ${c} (${names})`);
      this.sliders.push({ range, shown });
    }
    const keypad = document.getElementById('ir-keypad');
    for (const code of IR_KEYS) {
      const key = el('button', { type: 'button', id: `ir-key-${code}`, 'data-testid': `ir-key-${code}`, 'aria-label': `IR key ${code}` }, [`${code}`]);
      key.addEventListener('click', () => this.onInput('ir', 0, code));
      keypad.append(key);
    }
    this.serial = document.getElementById('serial-out');
    document.getElementById('serial-form').addEventListener('submit', (ev) => {
      ev.preventDefault();
      const input = document.getElementById('serial-in');
      this.onInput('line', 0, input.value);
      input.value = '';
    });
  }

  show(b) {
    b.outputs.forEach((v, p) => {
      const led = this.leds[p];
      if (led.dataset.on !== String(v)) {
        led.dataset.on = String(v);
        led.setAttribute('aria-label', led.getAttribute('aria-label').replace(/: (on|off)$/, v ? ': on' : ': off'));
      }
    });
    for (let m = 1; m <= MOTORS; m++) {
      const { row, meter, value } = this.motors[m - 1];
      const v = b.motors[m];
      if (row.dataset.value !== String(v)) {
        row.dataset.value = String(v);
        meter.value = v;
        value.textContent = String(v);
        row.setAttribute('aria-label', `${row.dataset.label}: ${v < 0 ? 'reverse ' : ''}${v}`);
      }
    }
    this.lcd.forEach((row, i) => { if (row.textContent !== b.lcd[i]) row.textContent = b.lcd[i]; });
    b.inputs.forEach((v, p) => { this.switches[p].checked = !!v; });
    b.analog.forEach((v, c) => {
      const s = this.sliders[c];
      if (document.activeElement !== s.range) { s.range.value = v; s.shown.textContent = String(v); }
    });
    const serial = b.serial.join('\n');
    if (this.serial.textContent !== serial) {
      this.serial.textContent = serial;
      this.serial.scrollTop = this.serial.scrollHeight;
    }
  }
}
