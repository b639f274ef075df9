// The playground page in headless Chromium (Debian's, driven by
// playwright-core; nothing downloads a browser), served from a local server:
// it loads cleanly, compiles and runs as the command line does, shows errors
// where they are, pauses, stops at breakpoints, downloads, shares, and asks
// nothing of any other origin. A screenshot after a run is kept in the build
// folder (BC_SCREENSHOT).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync, execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const PAGE = env('BC_PLAYGROUND');
const BCOMPILE = env('BC_BCOMPILE');
const BSIM = env('BC_BSIM');
const BTEST = env('BC_BTEST');
const EXAMPLES = env('BC_EXAMPLES');
const STIMULI = env('BC_STIMULI');
const SCREENSHOT = env('BC_SCREENSHOT');

// The browser on PATH (or BC_CHROMIUM).
function chromiumPath() {
  if (process.env.BC_CHROMIUM) return process.env.BC_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  throw new Error('no chromium on PATH');
}

// Runs a native program in a scratch folder holding `files`; returns its
// status, stdout and the files there afterwards.
function native(program, args, files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bc-page-'));
  try {
    for (const [name, bytes] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), bytes);
    }
    const r = spawnSync(program, args, { cwd: dir, maxBuffer: 1 << 28 });
    const after = {};
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) if (e.isFile()) after[e.name] = fs.readFileSync(path.join(dir, e.name));
    return { status: r.status, stdout: r.stdout.toString('latin1'), files: after };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

let server, origin, browser;
const requests = [];

test.before(async () => {
  const html = fs.readFileSync(PAGE);
  server = http.createServer((req, res) => {
    if (req.url === '/' || req.url.startsWith('/index.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--disable-gpu', '--js-flags=--expose-gc'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A fresh page (fresh storage) with its console errors and requests recorded.
async function openPage(url = origin + '/') {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  return { page, context, errors };
}

const byId = (page, id) => page.locator(`[data-testid="${id}"]`);

// Replaces the open file's text (the editor is a CodeMirror view).
async function setText(page, text) {
  await page.locator('[data-testid="editor-text"]').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

async function waitStatus(page, re, timeout = 20000) {
  await page.waitForFunction((src) => new RegExp(src).test(document.querySelector('[data-testid="run-status"]').textContent),
    re.source, { timeout });
}

const fastest = async (page) => page.locator('[data-testid="speed"]').fill('8');

test('blink: loads without console errors; its LED follows the logged times; log, HEX and screenshot', async () => {
  const { page, context, errors } = await openPage();
  assert.strictEqual(await byId(page, 'tab-blink.kvb').getAttribute('aria-selected'), 'true');
  // The words come from the compiler's statement table: highlighted, and
  // its form and summary shown on hover.
  const waitms = page.locator('.cm-line .tok-keyword', { hasText: /^waitms$/ }).first();
  await waitms.hover();
  await page.waitForSelector('.cm-help');
  assert.match(await page.locator('.cm-help').textContent(), /^WAITMS /);
  assert.strictEqual(await page.locator('.cm-line .tok-type', { hasText: /^byte$/ }).count(), 1);
  // Slow enough to see the LED change: sample it against the shown time.
  // At 2x the 5 s run takes 2.5 s, enough samples even on a loaded machine.
  await page.locator('[data-testid="speed"]').fill('5');  // 2x
  await byId(page, 'run').click();
  const seen = new Map();
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline && !/ended/.test(await byId(page, 'run-status').textContent())) {
    const [t, on] = await page.evaluate(() => [parseFloat(document.querySelector('[data-testid="virtual-time"]').textContent),
      document.querySelector('[data-testid="led-1"]').dataset.on]);
    seen.set(t, on);
    await page.waitForTimeout(20);
  }
  await waitStatus(page, /ended/);
  const log = await byId(page, 'event-log').textContent();
  const expected = fs.readFileSync(path.join(STIMULI, 'blink.log'), 'latin1');
  assert.strictEqual(log, expected, 'the page logs what bsim logs');
  // Every sample agrees with the log: out1 as last set at or before that time.
  const changes = [...expected.matchAll(/^\s*([\d.]+)\s+\S+\s+out1\s+(\d)$/gm)].map((m) => [parseFloat(m[1]), m[2]]);
  let checked = 0;
  for (const [t, on] of seen) {
    const before = changes.filter(([ct]) => ct <= t - 0.001);
    const after = changes.filter(([ct]) => ct <= t + 0.001);
    if (before.length !== after.length) continue;  // too close to a change to tell
    assert.strictEqual(on, before.length ? before[before.length - 1][1] : '0', `out1 at ${t} ms`);
    checked++;
  }
  assert.ok(checked > 10 && new Set(seen.values()).size === 2, `LED seen on and off (${checked} samples)`);

  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'download-hex').click()]);
  const hex = fs.readFileSync(await download.path());
  const cli = native(BCOMPILE, ['blink'], { 'blink.kvb': fs.readFileSync(path.join(EXAMPLES, 'blink.kvb')) });
  assert.ok(hex.equals(cli.files['blink.hex']), 'downloaded HEX equals bcompile\'s');
  assert.strictEqual(download.suggestedFilename(), 'blink.hex');
  // With the LINES switch, the page compiles as `bcompile blink 1`.
  await byId(page, 'lines-switch').check();
  await byId(page, 'compile').click();
  const [withLines] = await Promise.all([page.waitForEvent('download'), byId(page, 'download-kvo').click()]);
  const cliLines = native(BCOMPILE, ['blink', '1'], { 'blink.kvb': fs.readFileSync(path.join(EXAMPLES, 'blink.kvb')) });
  assert.ok(fs.readFileSync(await withLines.path()).equals(cliLines.files['output.kvo']), 'output.kvo with LINES 1');
  assert.ok(!cliLines.files['output.kvo'].equals(cli.files['output.kvo']));
  fs.mkdirSync(path.dirname(SCREENSHOT), { recursive: true });
  await page.screenshot({ path: SCREENSHOT, fullPage: true });
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('examples run with their stimuli to bsim\'s log; the saved stimuli replay it', async () => {
  const { page, context, errors } = await openPage();
  await fastest(page);
  for (const name of ['ir_remote', 'lcd_menu', 'line_follower', 'tasks', 'library_demo']) {
    await byId(page, 'example-select').selectOption(`${name}.kvb`);
    assert.strictEqual(await byId(page, 'stimuli-name').textContent(), `stimuli: ${name}.stim`);
    await byId(page, 'run').click();
    await waitStatus(page, /ended/);
    const log = await byId(page, 'event-log').textContent();
    assert.strictEqual(log, fs.readFileSync(path.join(STIMULI, `${name}.log`), 'latin1'), name);
    const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'stimuli-save').click()]);
    const files = { 'run.stim': fs.readFileSync(await download.path()) };
    const built = native(BCOMPILE, [name], { [`${name}.kvb`]: fs.readFileSync(path.join(EXAMPLES, `${name}.kvb`)),
      'lib/robotlib.kvb': fs.readFileSync(path.join(EXAMPLES, 'lib', 'robotlib.kvb')) }).files;
    const replay = native(BSIM, ['--stimuli', 'run.stim', 'output.kvo'], { ...built, ...files });
    assert.strictEqual(replay.stdout, log, `${name}: the saved stimuli replay the run\n${files['run.stim']}`);
  }
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a faulty program shows its located error, in the command line\'s words, and does not run', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, 'var x int\nmain:\nx = = 3\n');
  await byId(page, 'run').click();
  await waitStatus(page, /not run/);
  const shown = await page.locator('[data-testid="diagnostic"]').allTextContents();
  const cli = native(BCOMPILE, ['blink'], { 'blink.kvb': Buffer.from('var x int\r\nmain:\r\nx = = 3\r\n') });
  const located = cli.stdout.split('\n').filter((l) => /^blink\.kvb:\d+:\d+: error: /.test(l));
  assert.ok(located.length > 0, cli.stdout);
  assert.deepStrictEqual(shown.filter((l) => / error: /.test(l)), located);
  assert.strictEqual(await byId(page, 'event-log').textContent(), '');
  assert.strictEqual(await byId(page, 'virtual-time').textContent(), '0.000');
  // A character that ISO-8859-1 cannot hold is refused at its place.
  await setText(page, 'main:\nprint "\u20ac"\n');
  await byId(page, 'compile').click();
  await page.waitForFunction(() => /U\+20AC/.test(document.querySelector('[data-testid="diagnostics"]').textContent));
  assert.match(await byId(page, 'diagnostics').textContent(), /blink\.kvb:2:8: error: character U\+20AC/);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('the tabs stay in the browser\'s storage; the share link restores every file with the main file marked', async () => {
  const { page, context } = await openPage();
  await byId(page, 'example-select').selectOption('library_demo.kvb');
  await setText(page, 'main:\nprint "shared"\n');
  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  assert.match(await page.locator('.cm-content').textContent(), /print "shared"/);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('robot-basic-playground')));
  assert.strictEqual(stored.version, 2);
  assert.deepStrictEqual(stored.files.map((f) => f.name), ['library_demo.kvb', 'library_demo.kvt', 'lib/robotlib.kvb']);
  await byId(page, 'share').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="share-link"]').value.includes('#p='));
  const link = await byId(page, 'share-link').inputValue();
  await context.close();
  const fresh = await openPage(link);
  const tabs = await fresh.page.locator('#tabs [role=tab]').allTextContents();
  assert.deepStrictEqual(tabs, ['library_demo.kvb', 'library_demo.kvt', 'lib/robotlib.kvb']);
  assert.strictEqual(await fresh.page.locator('#tabs .main').textContent(), 'library_demo.kvb');
  assert.match(await fresh.page.locator('.cm-content').textContent(), /print "shared"/);
  await fresh.context.close();
});

test('a .kvb file opened from disk becomes a tab and is saved back byte for byte', async () => {
  const { page, context, errors } = await openPage();
  const bytes = Buffer.from('main:\r\nprint "Gr\xfc\xdfe \xb0C"\r\n', 'latin1');
  await byId(page, 'open-file').setInputFiles({ name: 'greet.kvb', mimeType: 'text/plain', buffer: bytes });
  assert.strictEqual(await byId(page, 'tab-greet.kvb').getAttribute('aria-selected'), 'true');
  assert.match(await page.locator('.cm-content').textContent(), /Grüße °C/);
  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'save-file').click()]);
  assert.strictEqual(download.suggestedFilename(), 'greet.kvb');
  assert.ok(fs.readFileSync(await download.path()).equals(bytes));
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a run-time error stops the run at its line with bsim\'s log', async () => {
  const { page, context, errors } = await openPage();
  const program = 'var x int\nmain:\nx = 0\nprint "before"\nx = 5 / x\nprint "after"\n';
  await setText(page, program);
  await byId(page, 'run').click();
  await waitStatus(page, /division by zero/);
  const built = native(BCOMPILE, ['blink'], { 'blink.kvb': Buffer.from(program.replace(/\n/g, '\r\n')) }).files;
  assert.strictEqual(await byId(page, 'event-log').textContent(), native(BSIM, ['output.kvo'], built).stdout);
  assert.match(await byId(page, 'run-status').textContent(), /blink\.kvb:5/);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

const pressProgram = 'var n int\nmain:\nrepeat\n  n = n + 1\n  waitms 10\nuntil in(3) = 1\nprint "pressed"\nout 2, 1\nwaitms 100\n';

test('pause freezes the virtual time; continue goes on (from the keyboard)', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, pressProgram);
  await page.keyboard.press('F5');
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-testid="virtual-time"]').textContent) > 50);
  await page.keyboard.press('F6');
  await waitStatus(page, /paused/);
  const frozen = await byId(page, 'virtual-time').textContent();
  await page.waitForTimeout(300);
  assert.strictEqual(await byId(page, 'virtual-time').textContent(), frozen);
  assert.strictEqual(await byId(page, 'step').isEnabled(), true);
  await page.keyboard.press('F8');
  await page.waitForFunction((t) => document.querySelector('[data-testid="virtual-time"]').textContent !== t, frozen);
  // Run on a paused run of a program changed since then runs the new program.
  await page.keyboard.press('F6');
  await waitStatus(page, /paused/);
  await setText(page, 'main:\nprint "changed"\n');
  await page.keyboard.press('F5');
  await waitStatus(page, /ended/);
  assert.match(await byId(page, 'event-log').textContent(), /"changed"/);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a breakpoint on a line number stops there with the variables shown; step over and step back', async () => {
  const { page, context, errors } = await openPage();
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^18$/ }).click();
  await byId(page, 'run').click();
  await waitStatus(page, /breakpoint/);
  const current = () => page.locator('.cm-current-line').textContent();
  assert.match(await current(), /motor 1, count \* 10/);
  const variables = async () => page.locator('[data-testid="variables-table"] tr').allTextContents();
  assert.ok((await variables()).some((r) => /^global\s*count\s*int\s*1$/.test(r)), (await variables()).join('|'));
  const atFirst = await byId(page, 'virtual-time').textContent();
  await byId(page, 'continue').click();
  await page.waitForFunction((t) => /breakpoint/.test(document.querySelector('[data-testid="run-status"]').textContent) &&
    document.querySelector('[data-testid="virtual-time"]').textContent !== t, atFirst);
  assert.ok((await variables()).some((r) => /^global\s*count\s*int\s*2$/.test(r)));
  const atSecond = await byId(page, 'virtual-time').textContent();
  await byId(page, 'step-over').click();
  await waitStatus(page, /step/);
  assert.match(await current(), /waitms 500/);
  await byId(page, 'step-back').click();
  await page.waitForFunction((t) => document.querySelector('[data-testid="virtual-time"]').textContent === t, atSecond);
  assert.match(await current(), /motor 1, count \* 10/);
  // From a board at rest, a step starts the run at its first statement.
  await byId(page, 'reset').click();
  await page.keyboard.press('F11');
  await waitStatus(page, /step/);
  assert.match(await current(), /^start blink$/);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('clicking an input changes the run as the stimuli line would; the recorded stimuli replay it in bsim', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, pressProgram);
  await byId(page, 'run-to-time-input').fill('500');
  await byId(page, 'run-to-time').click();
  await waitStatus(page, /500\.000 ms/);
  assert.strictEqual(await byId(page, 'virtual-time').textContent(), '500.000');
  await byId(page, 'switch-3').check();
  await fastest(page);
  await byId(page, 'continue').click();
  await waitStatus(page, /ended/);
  const log = await byId(page, 'event-log').textContent();
  assert.match(log, /serial\s+"pressed"/);
  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'stimuli-save').click()]);
  const recorded = fs.readFileSync(await download.path());
  const source = { 'blink.kvb': Buffer.from(pressProgram.replace(/\n/g, '\r\n')) };
  const built = native(BCOMPILE, ['blink'], source).files;
  for (const stimuli of [recorded, Buffer.from('500 in 3 1\n')]) {
    const run = native(BSIM, ['--stimuli', 'run.stim', 'output.kvo'], { ...built, 'run.stim': stimuli });
    assert.strictEqual(log, run.stdout, `with stimuli:\n${stimuli}`);
  }
  assert.deepStrictEqual(errors, []);
  await context.close();
});

const loopProgram = 'var n int\nmain:\nrepeat\n  n = n + 1\n  motor 1, n\n  waitms 10\nuntil in(3) = 1\nprint "pressed"\nout 2, 1\nwaitms 100\n';

test('reverse continue goes back to the previous breakpoint; an input set there drops the old future', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, loopProgram);
  await fastest(page);
  const gutter = page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^5$/ });
  const hits = async (count) => {
    for (let i = 0; i < count; i++) {
      const at = await byId(page, 'virtual-time').textContent();
      await byId(page, i ? 'continue' : 'run').click();
      await page.waitForFunction((t) => /breakpoint/.test(document.querySelector('[data-testid="run-status"]').textContent) &&
        document.querySelector('[data-testid="virtual-time"]').textContent !== t, at);
    }
  };
  const pressAndFinish = async () => {
    await byId(page, 'switch-3').check();
    await gutter.click();
    await byId(page, 'continue').click();
    await waitStatus(page, /ended/);
    return { log: await byId(page, 'event-log').textContent(), motor: await byId(page, 'motor-1').getAttribute('data-value'),
      serial: await byId(page, 'serial-out').textContent() };
  };
  // Straight to the second hit, the switch set there.
  await gutter.click();
  await hits(2);
  const second = await byId(page, 'virtual-time').textContent();
  const straight = await pressAndFinish();
  assert.match(straight.log, /in3\s+1[\s\S]*"pressed"/);
  // The same point reached from the fourth hit backwards: the run from there is the same.
  await byId(page, 'reset').click();
  await gutter.click();
  await hits(4);
  await page.keyboard.press('Shift+F8');
  await waitStatus(page, /breakpoint/);
  await byId(page, 'reverse-continue').click();
  await page.waitForFunction((t) => document.querySelector('[data-testid="virtual-time"]').textContent === t, second);
  const rows = await page.locator('[data-testid="variables-table"] tr').allTextContents();
  assert.ok(rows.some((r) => /^global\s*n\s*int\s*2$/.test(r)), rows.join('|'));
  assert.deepStrictEqual(await pressAndFinish(), straight);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('arrays open element by element (from the keyboard too); strings show as text', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, 'dim a(3) int\ndim g(2, 2) int\ndim s(8) string\nmain:\na(1) = 7\ng(1, 0) = 5\ns = "Gr\u00fc\u00dfe"\nprint a(1)\nprint s\n');
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^8$/ }).click();
  await byId(page, 'run').click();
  await waitStatus(page, /breakpoint/);
  const rows = () => page.$$eval('[data-testid="variables-table"] tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent).join(' ')));
  assert.ok((await rows()).includes('global s string (8) "Grüße"'), (await rows()).join('|'));
  const toggle = (name) => page.locator('[data-testid="variable-toggle"]', { hasText: new RegExp(`^. ${name.replace(/[()]/g, '\\$&')}$`) });
  await toggle('a').focus();
  await page.keyboard.press('Enter');
  assert.strictEqual(await toggle('a').getAttribute('aria-expanded'), 'true');
  await toggle('g').click();
  await toggle('(1)').click();
  const open = ['global ▾ a array of int (3)', 'global (0) int 0', 'global (1) int 7', 'global (2) int 0',
    'global ▾ g array of int (2, 2)', 'global ▸ (0) row of int (2)', 'global ▾ (1) row of int (2)', 'global (1, 0) int 5', 'global (1, 1) int 0'];
  assert.deepStrictEqual((await rows()).filter((r) => /^global [▾▸(]/.test(r)), open);
  // They stay open from stop to stop.
  await byId(page, 'step-over').click();
  await waitStatus(page, /step/);
  assert.deepStrictEqual((await rows()).filter((r) => /^global [▾▸(]/.test(r)), open);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('every control has a name a screen reader reads; the page fits a phone\'s width', async () => {
  const { page, context, errors } = await openPage();
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input, select, [role=tab], [tabindex]')]
    .filter((e) => !(e.getAttribute('aria-label') || (e.labels && [...e.labels].some((l) => l.textContent.trim())) ||
      e.textContent.trim() || e.getAttribute('aria-labelledby') || e.type === 'hidden' || e.hidden))
    .map((e) => e.outerHTML.slice(0, 80)));
  assert.deepStrictEqual(unnamed, []);
  // From the keyboard alone: Tab reaches every control (Escape, then Tab,
  // leaves the editor), Enter opens a file picker, and a shortcut
  // whose control cannot act is kept from the browser (F5 would reload).
  const reached = new Set();
  for (let i = 0; i < 150 && !reached.has('event-log'); i++) {
    if (await page.evaluate(() => !!document.activeElement.closest('.cm-editor'))) await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.dataset.testid || document.activeElement.dataset.opens || document.activeElement.id));
  }
  for (const id of ['editor-text', 'open-file', 'run', 'switch-15', 'slider-15', 'ir-key-12', 'serial-in', 'stimuli-load', 'variables', 'event-log'])
    assert.ok(reached.has(id), `Tab reaches ${id}: ${[...reached].join(' ')}`);
  await page.evaluate(() => document.getElementById('stimuli-load').addEventListener('click', () => { window.picked = true; }));
  await page.locator('[data-opens="stimuli-load"]').focus();
  await page.keyboard.press('Enter');
  assert.strictEqual(await page.evaluate(() => window.picked), true, 'Enter on Load… opens the file picker');
  await byId(page, 'run').click();
  assert.strictEqual(await byId(page, 'run').isDisabled(), true);
  assert.ok(await page.evaluate(() => !document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }))));
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(100);
  const overflow = await page.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `wider than the phone by ${overflow} px`);
  // Scrolled down to the log, the run controls and the time are still in view.
  await byId(page, 'event-log').scrollIntoViewIfNeeded();
  for (const id of ['pause', 'virtual-time']) {
    const box = await byId(page, id).boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 844, `${id} in view at ${box.y}`);
  }
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('the page works opened straight from the file system', async () => {
  const { page, context, errors } = await openPage('file://' + path.resolve(PAGE));
  await byId(page, 'compile').click();
  await page.waitForSelector('[data-testid="compile-ok"]');
  assert.deepStrictEqual(errors, []);
  await context.close();
});

// ---- waiting for input, inputs before the run ----

const waitProgram = 'dim s(20) string\nmain:\ninput s\nprint s\nedge 1, 1, #up\nprint "pressed"\n';
const built = (program) => native(BCOMPILE, ['blink'], { 'blink.kvb': Buffer.from(program.replace(/\n/g, '\r\n')) }).files;
const replayed = (program, stimuli) => native(BSIM, ['--stimuli', 'run.stim', 'output.kvo'], { ...built(program), 'run.stim': stimuli }).stdout;
const savedStimuli = async (page) => {
  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'stimuli-save').click()]);
  return fs.readFileSync(await download.path());
};
const shownMs = (page) => page.evaluate(() => parseFloat(document.querySelector('[data-testid="virtual-time"]').textContent));

test('a program that waits for input waits for the user, at full speed and at a chosen speed', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, waitProgram);
  // As fast as it goes: the run pauses at the wait and goes on with the input.
  await fastest(page);
  await byId(page, 'run').click();
  await waitStatus(page, /^waiting for input: INPUT \(a serial line\) in main$/);
  assert.strictEqual(await page.evaluate(() => document.activeElement.dataset.testid), 'serial-in');
  await page.keyboard.type('hello');
  await page.keyboard.press('Enter');
  await waitStatus(page, /^waiting for input: EDGE \(an edge on in1\) in main$/);
  await byId(page, 'switch-1').check();
  await waitStatus(page, /ended/);
  let log = await byId(page, 'event-log').textContent();
  assert.match(log, /serial\s+"hello"[\s\S]*in1\s+1[\s\S]*"pressed"/);
  assert.strictEqual(replayed(waitProgram, await savedStimuli(page)), log);
  // At 10x the clock goes on through the wait; an input comes at the time
  // shown, and Go idles through a wait to its time.
  await page.locator('[data-testid="speed"]').fill('6');
  await byId(page, 'run').click();
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-testid="virtual-time"]').textContent) > 150);
  assert.match(await byId(page, 'run-status').textContent(), /^waiting for input: INPUT/);
  const sentAt = await shownMs(page);
  await byId(page, 'serial-in').fill('late');
  await byId(page, 'serial-send').click();
  await page.keyboard.press('F6');
  await waitStatus(page, /paused/);
  await byId(page, 'run-to-time-input').fill('3000');
  await byId(page, 'run-to-time').click();
  await waitStatus(page, /^stopped at 3000\.000 ms$/);
  await byId(page, 'switch-1').check();
  await byId(page, 'continue').click();
  await waitStatus(page, /ended/);
  log = await byId(page, 'event-log').textContent();
  const rx = /^\s*([\d.]+)\s+-\s+rx\s+"late\\r"$/m.exec(log);
  assert.ok(rx && parseFloat(rx[1]) >= sentAt, `the line came at the time shown (${sentAt} ms):\n${log}`);
  assert.match(log, /^\s*3000\.000\s+-\s+in1\s+1$/m);
  assert.strictEqual(replayed(waitProgram, await savedStimuli(page)), log);
  // Back to the start and on again: the replay idles through the waits to the same inputs.
  await byId(page, 'reverse-continue').click();
  await waitStatus(page, /start of the run/);
  await fastest(page);
  await byId(page, 'continue').click();
  await waitStatus(page, /ended/);
  assert.strictEqual(await byId(page, 'event-log').textContent(), log);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('serial lines and IR keys given before Run are inputs at time 0, in order, and Save writes them', async () => {
  const { page, context, errors } = await openPage();
  const program = 'dim s(20) string\nvar k int\nmain:\ninput s\nprint s\ninput s\nprint s\nk = ir()\nprint k\n';
  await setText(page, program);
  for (const line of ['first', 'second']) {
    await byId(page, 'serial-in').fill(line);
    await byId(page, 'serial-send').click();
  }
  await byId(page, 'ir-key-3').click();
  await byId(page, 'ir-key-5').click();
  await byId(page, 'switch-2').check();
  const before = (await savedStimuli(page)).toString('latin1');
  assert.deepStrictEqual(before.split('\n').filter((l) => l && !l.startsWith('#')),
    ['0 in 2 1', '0 line "first"', '0 line "second"', '0 ir 3', '0 ir 5']);
  await fastest(page);
  await byId(page, 'run').click();
  await waitStatus(page, /ended/);
  const log = await byId(page, 'event-log').textContent();
  assert.match(log, /serial\s+"first"[\s\S]*serial\s+"second"[\s\S]*serial\s+"5"/);
  assert.strictEqual(replayed(program, Buffer.from(before)), log);
  assert.strictEqual(replayed(program, await savedStimuli(page)), log);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

// ---- links and storage ----

const linkOf = (data) => origin + '/#p=' + require('zlib').deflateRawSync(Buffer.from(JSON.stringify(data))).toString('base64url');

test('names in a link are checked: the refused ones are named, the rest opens, and the code shown is the code run', async () => {
  const shown = 'main:\nprint "shown"\n';
  const refused = [
    ['a.kvb', 'a second file of that name'], ['', 'an empty name'], ['.', 'an empty part of the name'],
    ['x.kvb', 'also the name of a folder of another file'], ['../dev/tty', 'a name that leaves the folder'],
    ['/abs.kvb', 'a name from the root'], ['lib//b.kvb', 'an empty part of the name'],
  ];
  const files = [{ name: 'a.kvb', text: shown }, { name: 'x.kvb/y.kvb', text: 'main:\n' },
    ...refused.map(([name]) => ({ name, text: 'main:\nprint "other"\n' }))];
  const { page, context, errors } = await openPage(linkOf({ version: 1, main: 'a.kvb', files }));
  assert.deepStrictEqual(await page.locator('#tabs [role=tab]').allTextContents(), ['a.kvb', 'x.kvb/y.kvb']);
  const notice = await byId(page, 'notice').textContent();
  for (const [name, why] of refused) assert.ok(notice.includes(`file ${JSON.stringify(name)} refused (${why})`), `${name}: ${notice}`);
  await fastest(page);
  await byId(page, 'run').click();
  await waitStatus(page, /ended/);
  assert.match(await byId(page, 'event-log').textContent(), /"shown"/);
  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'download-hex').click()]);
  const cli = native(BCOMPILE, ['a'], { 'a.kvb': Buffer.from(shown.replace(/\n/g, '\r\n')) });
  assert.ok(fs.readFileSync(await download.path()).equals(cli.files['a.hex']), 'the HEX is the shown program\'s');
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a newer link is refused, and storage that is garbage or newer is said on the page', async () => {
  // A link of a newer format opens the page's own files, with a message.
  const newer = await openPage(linkOf({ version: 99, main: 'a.kvb', files: [{ name: 'a.kvb', text: 'main:\n' }] }));
  assert.match(await byId(newer.page, 'notice').textContent(), /newer playground \(format 99/);
  assert.deepStrictEqual(await newer.page.locator('#tabs [role=tab]').allTextContents(), ['blink.kvb', 'blink.kvt']);
  await newer.context.close();
  const cases = [
    { stored: 'garbage{', says: /cannot read; they are kept under "robot-basic-playground\.unreadable"/, saves: true },
    { stored: JSON.stringify({ version: 3, files: [{ name: 'n.kvb', text: 'future' }] }), says: /newer playground \(format 3/, saves: false },
  ];
  for (const c of cases) {
    const { page, context } = await openPage();
    await page.evaluate((text) => localStorage.setItem('robot-basic-playground', text), c.stored);
    await page.reload();
    await page.waitForSelector('body[data-ready="1"]');
    assert.match(await byId(page, 'notice').textContent(), c.says);
    await setText(page, 'main:\nprint "edited"\n');
    const now = await page.evaluate(() => [localStorage.getItem('robot-basic-playground'), localStorage.getItem('robot-basic-playground.unreadable')]);
    if (c.saves) {
      assert.match(JSON.parse(now[0]).files[0].text, /edited/);
      assert.strictEqual(now[1], c.stored);
    } else {
      assert.strictEqual(now[0], c.stored, 'a newer page\'s files are kept');
      assert.match(await byId(page, 'notice').textContent(), /not saved/);
    }
    await context.close();
  }
});

test('the Content Security Policy allows the page\'s own scripts only, no form target and no base', async () => {
  const { page, context, errors } = await openPage();
  const csp = await page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
  const directives = Object.fromEntries(csp.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
  assert.deepStrictEqual(directives['form-action'], ["'none'"]);
  assert.deepStrictEqual(directives['base-uri'], ["'none'"]);
  for (const word of ["'unsafe-inline'", "'unsafe-eval'"]) assert.ok(!directives['script-src'].includes(word), `script-src has ${word}`);
  assert.ok(directives['script-src'].includes("'wasm-unsafe-eval'"));
  // A script put into the page does not run; the page's own module does.
  const injected = await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.injected = 1';
    document.body.append(s);
    return window.injected === 1;
  });
  assert.strictEqual(injected, false);
  errors.length = 0;  // the refusal of that script is logged
  await byId(page, 'compile').click();
  await page.waitForSelector('[data-testid="compile-ok"]');
  assert.deepStrictEqual(errors, []);
  await context.close();
});

// ---- a long run: bounded, responsive, the whole log downloadable ----

test('at full speed the log and terminal show their last lines, Pause answers, and the whole log downloads', async () => {
  const { page, context, errors } = await openPage();
  const program = 'var i long\nmain:\nfor i = 1 to 6000\n  print i\nnext\n';
  await setText(page, program);
  await fastest(page);
  await byId(page, 'run').click();
  await waitStatus(page, /ended/, 60000);
  const cli = native(BSIM, ['output.kvo'], built(program)).stdout;
  const shown = await byId(page, 'event-log').textContent();
  assert.strictEqual(shown.split('\n').length - 1, 2000);
  assert.ok(cli.endsWith(shown), 'the window is the log\'s last lines');
  assert.strictEqual(await byId(page, 'event-log-cut').isVisible(), true);
  assert.strictEqual((await byId(page, 'serial-out').textContent()).split('\n').length, 500);
  const [download] = await Promise.all([page.waitForEvent('download'), byId(page, 'log-download').click()]);
  assert.strictEqual(fs.readFileSync(await download.path(), 'latin1'), cli);
  // A program that never ends toggles an output and prints as fast as it
  // can: Pause stops it, and the page's heap stays small.
  await setText(page, 'main:\nrepeat\n  out 1, 1\n  print "x"\n  out 1, 0\nuntil 0\n');
  await byId(page, 'run').click();
  await page.waitForFunction(() => parseFloat(document.querySelector('[data-testid="virtual-time"]').textContent) > 20000, null, { timeout: 60000 });
  await byId(page, 'pause').click();
  await waitStatus(page, /^paused/);
  const heap = await page.evaluate(() => { window.gc(); return performance.memory.usedJSHeapSize; });
  assert.ok(heap < 64 * 1024 * 1024, `heap ${heap} bytes`);
  assert.ok((await byId(page, 'event-log').textContent()).split('\n').length - 1 <= 2000);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

// ---- the board, the variables, the messages, the status ----

test('inputs and motors are labelled with their named constants; a motor is drawn from a centre line', async () => {
  const { page, context, errors } = await openPage();
  const labels = [['slider-3', /#a1/], ['slider-4', /#a2/], ['slider-0', /#ax/], ['switch-6', /#d1/], ['switch-7', /#d2/]];
  for (const [id, re] of labels) {
    assert.match(await byId(page, id).getAttribute('aria-label'), re, id);
    assert.match(await byId(page, id).locator('xpath=..').textContent(), re, `${id}'s label`);
  }
  assert.doesNotMatch(await byId(page, 'motor-6').textContent(), /#/);
  assert.match(await byId(page, 'motor-7').textContent(), /#m1r/);
  await setText(page, 'main:\nmotor 1, -100\nmotor 2, 255\nmotor 3, 0\nwaitms 10\n');
  await fastest(page);
  await byId(page, 'run').click();
  await waitStatus(page, /ended/);
  const bar = (m) => page.evaluate((id) => {
    const row = document.querySelector(`[data-testid="${id}"]`);
    const b = row.querySelector('.meter').getBoundingClientRect();
    const f = row.querySelector('.fill').getBoundingClientRect();
    return { centre: b.left + b.width / 2, half: b.width / 2, from: f.left, to: f.right, text: row.textContent };
  }, `motor-${m}`);
  const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 2, `${what}: ${a} vs ${b}`);
  for (const [m, value] of [[1, -100], [2, 255], [3, 0]]) {
    const b = await bar(m);
    assert.match(b.text, new RegExp(`${value}$`));
    near(value < 0 ? b.to : b.from, b.centre, `motor ${m} starts at the centre`);
    near(b.to - b.from, (Math.abs(value) / 255) * b.half, `motor ${m}'s length`);
    if (value < 0) assert.ok(b.from < b.centre, 'backwards to the left');
  }
  assert.deepStrictEqual(errors, []);
  await context.close();
});

const framesProgram = 'var total int\nfunction half(ms int) int\n  var h int\n  h = ms / 2\n  return h\n\nmain:\ntotal = half(2000)\nprint total\n';

test('the variables panel shows frames with their parameters and locals, and is cleared when a run starts', async () => {
  const { page, context, errors } = await openPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await setText(page, framesProgram);
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^4$/ }).click();
  await byId(page, 'run').click();
  await waitStatus(page, /breakpoint/);
  // One status text, each thing said once.
  assert.match(await byId(page, 'run-status').textContent(), /^stopped at a breakpoint at blink\.kvb:4:\d+ \(\d+\.\d{3} ms\)$/);
  assert.deepStrictEqual(await page.locator('[data-testid="frame"]').allTextContents(), ['half(ms=2000) called from blink.kvb:8', 'main at blink.kvb:8']);
  const rows = await page.$$eval('[data-testid="variables-table"] tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent).join(' ')));
  assert.ok(rows.includes('half ms int (parameter) 2000') && rows.includes('half h int 0'), rows.join('|'));
  // At 1280x800 the variables and threads are in view at the stop.
  for (const id of ['variables-table', 'threads']) {
    const box = await byId(page, id).boundingBox();
    assert.ok(box && box.y >= 0 && box.y < 800, `${id} in view at ${box && box.y}`);
  }
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^4$/ }).click();
  await setText(page, 'main:\nwaitms 5000\n');
  await byId(page, 'run').click();
  await waitStatus(page, /^running/);
  assert.strictEqual(await page.locator('[data-testid="variables-table"]').count(), 0);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('messages come while typing, marked at their word, with a fix; a paused run keeps its program', async () => {
  const { page, context, errors } = await openPage();
  await setText(page, pressProgram);
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^5$/ }).click();
  await byId(page, 'run').click();
  await waitStatus(page, /breakpoint/);
  await page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^5$/ }).click();
  // Typed, not compiled: the message comes by itself.
  await setText(page, 'main:\nprnt 3\n');
  await page.waitForSelector('[data-testid="diagnostic"]');
  assert.match(await page.locator('[data-testid="diagnostic"]').first().textContent(), /^blink\.kvb:2:1: error: .*did you mean 'print'/);
  assert.deepStrictEqual(await page.locator('.cm-diag-error').allTextContents(), ['prnt']);
  assert.doesNotMatch(await byId(page, 'console').textContent(), /prnt/, 'the console is the last compile\'s');
  await page.locator('[data-testid="diagnostic-fix"]', { hasText: "Fix: Change to 'print'" }).click();
  await page.waitForSelector('[data-testid="compile-ok"]');
  assert.match(await page.locator('.cm-content').textContent(), /print 3/);
  // The paused run goes on with the program it started with.
  await byId(page, 'switch-3').check();
  await fastest(page);
  await byId(page, 'continue').click();
  await waitStatus(page, /ended/);
  assert.match(await byId(page, 'event-log').textContent(), /"pressed"/);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('the stimuli file is shown with a control that clears it, and an example\'s goes when another file is the main file', async () => {
  const { page, context, errors } = await openPage();
  await byId(page, 'example-select').selectOption('tasks.kvb');
  assert.strictEqual(await byId(page, 'stimuli-name').textContent(), 'stimuli: tasks.stim');
  await byId(page, 'stimuli-clear').click();
  assert.strictEqual(await byId(page, 'stimuli-name').textContent(), 'no stimuli');
  assert.strictEqual(await byId(page, 'stimuli-clear').isVisible(), false);
  await byId(page, 'example-select').selectOption('library_demo.kvb');
  assert.strictEqual(await byId(page, 'stimuli-name').textContent(), 'stimuli: library_demo.stim');
  await byId(page, 'tab-lib/robotlib.kvb').dblclick();
  assert.strictEqual(await byId(page, 'stimuli-name').textContent(), 'no stimuli');
  assert.deepStrictEqual(errors, []);
  await context.close();
});

const pose = async (page) => (await byId(page, 'robot-pose').textContent()).split(' ').map(Number);

test('the arena: a world drives its inputs, the robot moves with the run and back, its start is dragged, kept and shared', async () => {
  const { page, context, errors } = await openPage();
  await byId(page, 'world-select').selectOption('worlds/walled.json');
  assert.ok(await byId(page, 'arena').isVisible());
  assert.strictEqual(await byId(page, 'robot-pose').textContent(), '150.0 150.0 30.0');
  for (const name of ['near_left', 'near_right', 'bumper']) assert.strictEqual(await byId(page, `sensor-${name}`).count(), 1);
  for (const id of ['switch-2', 'slider-5', 'slider-6']) assert.ok(await byId(page, id).isDisabled(), id);
  assert.ok(!(await byId(page, 'switch-3').isDisabled()));

  await setText(page, fs.readFileSync(path.join(EXAMPLES, 'worlds/obstacle_avoider.kvb'), 'latin1').replace(/\r\n/g, '\n'));
  await byId(page, 'run-to-time-input').fill('3000');
  await fastest(page);
  await byId(page, 'run-to-time').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="virtual-time"]').textContent === '3000.000', null, { timeout: 20000 });
  const [x, y] = await pose(page);
  assert.ok(Math.hypot(x - 150, y - 150) > 50, `the robot moved: ${x} ${y}`);
  const near = Number(await byId(page, 'sensor-near_left').textContent());
  assert.ok(near >= 0 && near <= 1023);
  assert.strictEqual(await byId(page, 'slider-5').inputValue(), String(near), 'the control shows the sensor\'s value');
  const [saved] = await Promise.all([page.waitForEvent('download'), byId(page, 'stimuli-save').click()]);
  assert.doesNotMatch(fs.readFileSync(await saved.path(), 'latin1'), /^\S+ (in 2|analog [56]) /m);
  await byId(page, 'reverse-continue').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="robot-pose"]').textContent === '150.0 150.0 30.0');

  // At rest the body drags the start and the handle ahead of it turns it.
  await byId(page, 'reset').click();
  const box = await byId(page, 'arena').boundingBox();
  const scale = box.width / 1500;
  const at = (mx, my) => [box.x + mx * scale, box.y + box.height - my * scale];
  await page.mouse.move(...at(150, 150));
  await page.mouse.down();
  await page.mouse.move(...at(400, 300), { steps: 5 });
  await page.mouse.up();
  const [dx, dy, heading] = await pose(page);
  assert.ok(Math.abs(dx - 400) < 3 && Math.abs(dy - 300) < 3 && heading === 30, `${dx} ${dy} ${heading}`);
  const ahead = 60 + 14 / scale;
  await page.mouse.move(...at(dx + ahead * Math.cos(Math.PI / 6), dy + ahead * Math.sin(Math.PI / 6)));
  await page.mouse.down();
  await page.mouse.move(...at(dx, dy + 200), { steps: 5 });
  await page.mouse.up();
  assert.ok(Math.abs((await pose(page))[2] - 90) < 2, await byId(page, 'robot-pose').textContent());
  await byId(page, 'arena').focus();
  const [kx, ky, kh] = await pose(page);
  for (const key of ['ArrowRight', 'ArrowUp', 'Shift+ArrowUp', ']']) await page.keyboard.press(key);
  assert.deepStrictEqual(await pose(page), [kx + 10, ky + 11, (kh + 345) % 360].map((v) => Math.round(v * 10) / 10));
  const turned = await byId(page, 'robot-pose').textContent();

  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  assert.strictEqual(await byId(page, 'robot-pose').textContent(), turned);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('robot-basic-playground')));
  assert.strictEqual(stored.version, 2);
  assert.strictEqual(stored.world.name, 'worlds/walled.json');
  await byId(page, 'share').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="share-link"]').value.includes('#p='));
  const link = await byId(page, 'share-link').inputValue();
  assert.deepStrictEqual(errors, []);
  await context.close();
  const fresh = await openPage(link);
  assert.strictEqual(await byId(fresh.page, 'world-select').inputValue(), 'worlds/walled.json');
  assert.strictEqual(await byId(fresh.page, 'robot-pose').textContent(), turned);
  await fresh.context.close();
});

test('at full speed the path has the poses between the frames: the line follower\'s way round its track', async () => {
  const { page, context, errors } = await openPage();
  await byId(page, 'example-select').selectOption('line_follower.kvb');
  await byId(page, 'stimuli-clear').click();
  await byId(page, 'world-select').selectOption('worlds/oval.json');
  await fastest(page);
  await byId(page, 'run-to-time-input').fill('8000');
  await byId(page, 'run-to-time').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="virtual-time"]').textContent === '8000.000', null, { timeout: 20000 });
  assert.ok(Number(await byId(page, 'arena').getAttribute('data-path-points')) > 20);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a faulty world file is refused with the reader\'s located message; the world chosen before stays', async () => {
  const { page, context } = await openPage();
  await byId(page, 'world-select').selectOption('worlds/oval.json');
  const faulty = JSON.parse(fs.readFileSync(path.join(EXAMPLES, 'worlds/walled.json'), 'utf8'));
  faulty.robot.sensors[2].input = 'analog16';
  await byId(page, 'world-load').setInputFiles({ name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(faulty)) });
  await page.waitForFunction(() => !document.querySelector('[data-testid="world-message"]').hidden);
  assert.match(await byId(page, 'world-message').textContent(), /^bad\.json: robot\.sensors\[2\]\.input: analog channel 16 does not exist/);
  assert.strictEqual(await byId(page, 'world-select').inputValue(), 'worlds/oval.json');
  await context.close();
});

test('files stored by the first format of the page are read', async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => localStorage.setItem('robot-basic-playground',
    JSON.stringify({ version: 1, main: 'old.kvb', open: 'old.kvb', files: [{ name: 'old.kvb', text: 'main:\nprint "old"\n', breakpoints: [] }] })));
  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  assert.deepStrictEqual(await page.locator('#tabs [role=tab]').allTextContents(), ['old.kvb']);
  assert.strictEqual(await byId(page, 'world-select').inputValue(), '');
  await context.close();
});

test('a test file is a tab (an example\'s too): Run tests gives btest\'s verdicts, and a failure clicked stops the run where it first failed', async () => {
  const { page, context, errors } = await openPage();
  // An example comes with its tests, which pass.
  await byId(page, 'run-tests').click();
  const results = page.locator('[data-testid="test-result"]');
  await results.first().waitFor();
  assert.deepStrictEqual(await results.evaluateAll((rs) => rs.map((r) => r.dataset.status)), ['passed', 'passed', 'passed']);
  const files = {
    'press.kvb': Buffer.from(pressProgram.replace(/\n/g, '\r\n')),
    'press.kvt': Buffer.from([
      'test the press lights output 2', '  input 100 ms in 3 1', '  expect out2 = 1 by 150 ms', '',
      'test output 2 stays dark', '  input 100 ms in 3 1', '  expect never out2 = 1', '',
      'test a name the program lacks', '  expect motr1 = 3 at 1 s', ''].join('\n')),
  };
  await byId(page, 'open-file').setInputFiles(Object.entries(files).map(([name, buffer]) => ({ name, mimeType: 'text/plain', buffer })));
  await byId(page, 'tab-press.kvb').dblclick();
  await byId(page, 'run-tests').click();
  await page.waitForFunction(() => /motr1/.test(document.querySelector('[data-testid="test-results"]').textContent));
  assert.deepStrictEqual(await results.evaluateAll((rs) => rs.map((r) => r.dataset.status)), ['passed', 'failed', 'error']);
  // The failure as btest reports it: its line, what was there, when and where.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bc-page-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  const report = JSON.parse(spawnSync(BTEST, ['--json', 'press.kvt'], { cwd: dir, encoding: 'latin1' }).stdout);
  fs.rmSync(dir, { recursive: true, force: true });
  const f = report.tests[1].failures[0];
  const failure = results.nth(1).locator('[data-testid="test-failure"]');
  assert.strictEqual(await failure.textContent(),
    `line ${f.line}: expected ${f.expected}, was ${f.actual} (${f.time_ms.toFixed(3)} ms, ${f.place})`);
  assert.match(await results.nth(2).textContent(), /unknown signal 'motr1'; did you mean 'motor1'\?/);
  // Run to it: the test's input pressed in3, so the run is past the loop, at or after the write.
  await failure.click();
  await waitStatus(page, /stopped after/);
  assert.match(await byId(page, 'run-status').textContent(), new RegExp(`^stopped after ${f.instruction} instructions at press\\.kvb:\\d+`));
  assert.strictEqual(await byId(page, 'tab-press.kvb').getAttribute('aria-selected'), 'true');
  assert.match(await page.locator('.cm-current-line').textContent(), /print "pressed"|out 2, 1|waitms 100/);
  // A fault in the test file is its located message, which leads to its line.
  await byId(page, 'tab-press.kvt').click();
  await setText(page, 'test x\n  expect out2 = 1\n');
  await byId(page, 'run-tests').click();
  const message = page.locator('[data-testid="test-message"]');
  await message.waitFor();
  assert.match(await message.textContent(), /^press\.kvt:2:10: error: /);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('no request of the page leaves its origin', () => {
  assert.ok(requests.length > 0);
  const page = 'file://' + path.resolve(PAGE);
  const away = requests.filter((u) => !u.startsWith(origin + '/') && u !== page && !u.startsWith('data:') && !u.startsWith('blob:'));
  assert.deepStrictEqual(away, []);
});
