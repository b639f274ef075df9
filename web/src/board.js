// The board panel: LEDs for the output ports, the motor ports 1 to 10, the
// LCD, switches, sliders, the IR keypad and the serial terminal, each motor
// and input labelled with the named constants that name it (the simulator's
// table, from the module). What it shows is the board at the run's point
// (the module's) and the terminal's last lines; what the user sets goes to
// `onInput`.
export const OUTPUTS = 16;
export const INPUTS = 16;
export const ANALOG = 16;
export const MOTORS = 10;  // motor ports 1 to 10, as the named constants number them
const IR_KEYS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
const MOTOR_FULL = 255;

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
  // constants: [{ constant: "#a1", item: "analog", number: 3 }] from the
  // module; onInput(kind, channel, value).
  constructor(constants, onInput) {
    this.onInput = onInput;
    const naming = (item, number) => constants.filter((c) => c.item === item && c.number === number).map((c) => c.constant).join(' ');
    const leds = document.getElementById('leds');
    this.leds = [];
    for (let p = 0; p < OUTPUTS; p++) {
      const led = el('div', { class: 'led', id: `led-${p}`, 'data-testid': `led-${p}`, role: 'img', 'aria-label': `output ${p}: off` },
        [el('i'), `${p}`]);
      led.dataset.on = '0';
      leds.append(led);
      this.leds.push(led);
    }
    const motors = document.getElementById('motors');
    this.motors = [];
    for (let m = 1; m <= MOTORS; m++) {
      const names = naming('motor', m);
      // A bar from a centre line: forwards to the right, backwards to the left.
      const fill = el('i', { class: 'fill' });
      const bar = el('span', { class: 'meter', 'aria-hidden': 'true' }, [fill]);
      const value = el('output', { id: `motor-${m}-value` }, ['0']);
      const label = `motor ${m}${names ? ' ' + names : ''}`;
      const row = el('div', { class: 'motor', id: `motor-${m}`, 'data-testid': `motor-${m}`, role: 'img', 'aria-label': `${label}: 0` },
        [el('span', { title: label }, [label]), bar, value]);
      row.dataset.value = '0';
      row.dataset.label = label;
      motors.append(row);
      this.motors.push({ row, fill, value });
      this.showMotor(m, 0, true);
    }
    this.lcd = [document.getElementById('lcd-row-1'), document.getElementById('lcd-row-2')];
    const switches = document.getElementById('switches');
    this.switches = [];
    for (let p = 0; p < INPUTS; p++) {
      const names = naming('input', p);
      const box = el('input', { type: 'checkbox', id: `switch-${p}`, 'data-testid': `switch-${p}`,
        'aria-label': `digital input ${p}${names ? ` (${names})` : ''}` });
      box.addEventListener('change', () => this.onInput('in', p, box.checked ? 1 : 0));
      switches.append(el('label', { title: names || `in ${p}` }, [box, ` in ${p}${names ? ' ' + names : ''}`]));
      this.switches.push(box);
    }
    const sliders = document.getElementById('sliders');
    this.sliders = [];
    for (let c = 0; c < ANALOG; c++) {
      const names = naming('analog', c);
      const range = el('input', { type: 'range', min: 0, max: 1023, value: 0, id: `slider-${c}`, 'data-testid': `slider-${c}`,
        'aria-label': `analog input ${c}${names ? ` (${names})` : ''}` });
      const shown = el('output', {}, ['0']);
      range.addEventListener('input', () => { shown.textContent = range.value; });
      range.addEventListener('change', () => this.onInput('analog', c, +range.value));
      sliders.append(el('label', { title: names || `a${c}` }, [el('span', {}, [`a${c}${names ? ' ' + names : ''}`]), range, shown]));
      this.sliders.push({ range, shown });
    }
    const keypad = document.getElementById('ir-keypad');
    for (const code of IR_KEYS) {
      const key = el('button', { type: 'button', id: `ir-key-${code}`, 'data-testid': `ir-key-${code}`, 'aria-label': `IR key ${code}` }, [`${code}`]);
      key.addEventListener('click', () => this.onInput('ir', 0, code));
      keypad.append(key);
    }
    this.serial = document.getElementById('serial-out');
    this.serialText = '';
    document.getElementById('serial-form').addEventListener('submit', (ev) => {
      ev.preventDefault();
      const input = document.getElementById('serial-in');
      this.onInput('line', 0, input.value);
      input.value = '';
    });
  }

  showMotor(m, v, force = false) {
    const { row, fill, value } = this.motors[m - 1];
    if (!force && row.dataset.value === String(v)) return;
    row.dataset.value = String(v);
    const half = (Math.min(Math.abs(v), MOTOR_FULL) / MOTOR_FULL) * 50;
    fill.style.left = `${v < 0 ? 50 - half : 50}%`;
    fill.style.width = `${half}%`;
    row.dataset.direction = v > 0 ? 'forwards' : v < 0 ? 'backwards' : 'stopped';
    value.textContent = String(v);
    row.setAttribute('aria-label', `${row.dataset.label}: ${v < 0 ? 'reverse ' : ''}${v}`);
  }

  // The switches off and the sliders at 0, as on a board at rest.
  restInputs() {
    for (const box of this.switches) box.checked = false;
    for (const s of this.sliders) { s.range.value = 0; s.shown.textContent = '0'; }
  }

  // b: the module's board, or null for a board at rest (the inputs the user
  // set stay as they are); terminal: the lines to show, or null to leave
  // the terminal as it is.
  show(b, terminal) {
    const outputs = b ? b.outputs : new Array(OUTPUTS).fill(0);
    outputs.forEach((v, p) => {
      const led = this.leds[p];
      if (led.dataset.on !== String(v)) {
        led.dataset.on = String(v);
        led.setAttribute('aria-label', led.getAttribute('aria-label').replace(/: (on|off)$/, v ? ': on' : ': off'));
      }
    });
    for (let m = 1; m <= MOTORS; m++) this.showMotor(m, b ? b.motors[m - 1] : 0);
    const lcd = b ? b.lcd : ['', ''];
    this.lcd.forEach((row, i) => { if (row.textContent !== lcd[i]) row.textContent = lcd[i]; });
    if (b) {
      b.inputs.forEach((v, p) => { this.switches[p].checked = !!v; });
      b.analog.forEach((v, c) => {
        const s = this.sliders[c];
        if (document.activeElement !== s.range) { s.range.value = v; s.shown.textContent = String(v); }
      });
    }
    if (!terminal) return;
    const serial = terminal.join('\n');
    if (this.serialText !== serial) {
      this.serialText = serial;
      this.serial.textContent = serial;
      this.serial.scrollTop = this.serial.scrollHeight;
    }
  }
}
