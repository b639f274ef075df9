// Tests for the main program in the page: its test file (NAME.kvt, a tab
// like the program's files) run by the module's test runner on the files as
// they are, the results listed one a test with their failures; a failure
// hands the page the point to run the program to.
import { module, writeTree } from './wasm.js';
import { encodeFile } from './compile.js';

const TEST_DIR = '/tests';

// The test file of the main program: NAME.kvt beside it, else the test file
// shown in the editor; null when there is none.
export function testFileOf(set) {
  const own = set.main.replace(/\.kvb$/i, '') + '.kvt';
  if (set.get(own)) return own;
  return /\.kvt$/i.test(set.open) && set.get(set.open) ? set.open : null;
}

// Runs every test of `testFile` on `files` ([{ name, text }]), in a folder
// of its own: { messages: [{ severity, line, column, text }], tests: [{ name,
// line, status, message, stimuli, lines, failures }] }.
export async function runTests(files, testFile) {
  const bytes = {};
  for (const f of files) {
    const encoded = encodeFile(f.name, f.text);
    if (encoded.error) return { messages: [encoded.error], tests: [] };
    bytes[f.name] = encoded.bytes;
  }
  const m = await module();
  writeTree(m.FS, TEST_DIR, bytes);
  return JSON.parse(m.runTests(`${TEST_DIR}/${testFile}`));
}

const ms = (us) => `${(us / 1000).toFixed(3)} ms`;

// "line 4: expected motor1 = 30 at 1200.000 ms, was motor1 = 20 (1200.000 ms, blink.kvb:7)".
export function failureText(f) {
  const what = f.expected ? `expected ${f.expected}, was ${f.actual}` : f.actual;
  const where = [f.time >= 0 ? ms(f.time) : '', f.place].filter(Boolean).join(', ');
  return `line ${f.line}: ${what}${where ? ` (${where})` : ''}`;
}

// Where a failure's run stops: the instruction count at which the
// expectation's failing state began, else its time; null for a fault of
// the test against the program, which no run reaches.
export function failurePoint(f) {
  if (f.instruction > 0) return { count: f.instruction };
  if (f.time >= 0) return { time: f.time };
  return null;
}

const MARK = { passed: '✓', failed: '✗', error: '!' };

// The results list: a message of the test file goes to its line
// (onMessage(file, line, column)), a failure to its point of the run
// (onFailure(test, failure, point)).
export class TestPanel {
  constructor(list, { onMessage, onFailure }) {
    this.list = list;
    this.onMessage = onMessage;
    this.onFailure = onFailure;
  }

  note(text) {
    this.list.replaceChildren(this.item('note', 'test-note', text));
  }

  show(file, result) {
    this.list.replaceChildren();
    for (const m of result.messages) {
      const li = this.item(m.severity, 'test-message', m.text);
      li.tabIndex = 0;
      const go = () => this.onMessage(m.file || file, m.line, m.column);
      li.addEventListener('click', go);
      li.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') go(); });
      this.list.append(li);
    }
    for (const t of result.tests) this.list.append(this.result(t));
    if (!result.messages.length && !result.tests.length) this.note(`${file} has no tests`);
  }

  item(cls, testid, text) {
    const li = document.createElement('li');
    li.className = cls;
    li.dataset.testid = testid;
    li.textContent = text;
    return li;
  }

  result(t) {
    const li = this.item(t.status, 'test-result', `${MARK[t.status] || ''} ${t.name}${t.message ? `: ${t.message}` : ''}`);
    li.dataset.status = t.status;
    if (!t.failures.length) return li;
    const ul = document.createElement('ul');
    for (const f of t.failures) {
      const point = failurePoint(f);
      const row = document.createElement('li');
      const b = document.createElement(point ? 'button' : 'span');
      b.textContent = failureText(f);
      b.dataset.testid = 'test-failure';
      if (point) {
        b.type = 'button';
        b.setAttribute('aria-label', `Run to this failure: ${b.textContent}`);
        b.addEventListener('click', () => {
          for (const other of this.list.querySelectorAll('[aria-current]')) other.removeAttribute('aria-current');
          b.setAttribute('aria-current', 'true');
          this.onFailure(t, f, point);
        });
      }
      row.append(b);
      ul.append(row);
    }
    li.append(ul);
    return li;
  }
}
