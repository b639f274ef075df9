// The playground's budget figures, measured in Debian's headless chromium
// (playwright-core) on the built page served from a local server:
//   ready     page load to the page started (body[data-ready]), ms
//   compile   one compile of the largest example in the page, ms
//   simulate  a long run at full speed: instructions per second in the page,
//             the first run of a page load and a later one
//   arena     the arena drawn at 1x on the largest example world with its
//             program: frames drawn a second, the mean time of a draw, and
//             the page's animation frames a second meanwhile
// and, beside them, the size of everything the page loads, compressed, and
// the same run's speed in the native bsim. Prints a Markdown table.
//   node bench/web_page.js INDEX_HTML BCOMPILE BSIM EXAMPLES_DIR [RUNS]
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { chromium } = require('playwright-core');

const [page, bcompile, bsim, examplesDir, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const best = (xs) => Math.min(...xs);

// One FOR loop adding to a variable: about 21 million instructions.
const BUSY = 'var i long\r\nvar x long\r\nmain:\r\nfor i = 1 to 1000000\r\n  x = x + i\r\nnext\r\nprint x\r\n';

function chromiumPath() {
  const r = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('no chromium on PATH');
  return r.stdout.trim();
}

// The largest example with its includes, by bytes compiled.
function largestExample() {
  let bestName = null;
  let bestSize = -1;
  for (const f of fs.readdirSync(examplesDir).filter((n) => n.endsWith('.kvb'))) {
    const text = fs.readFileSync(path.join(examplesDir, f), 'latin1');
    let size = text.length;
    for (const m of text.matchAll(/#include\s+(\S+)/gi)) size += fs.statSync(path.join(examplesDir, m[1] + '.kvb')).size;
    if (size > bestSize) { bestSize = size; bestName = f; }
  }
  return { name: bestName, size: bestSize };
}

function nativeRun() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bc-bench-'));
  fs.writeFileSync(path.join(dir, 'busy.kvb'), BUSY);
  spawnSync(bcompile, ['busy'], { cwd: dir });
  const times = [];
  let last = '';
  for (let r = 0; r < RUNS; r++) {
    const t0 = process.hrtime.bigint();
    const out = spawnSync(bsim, ['-q', 'output.kvo'], { cwd: dir, encoding: 'latin1' });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    last = out.stdout.trim();
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return { ms: times, instructions: Number(/\((\d+) instructions\)/.exec(last)[1]) };
}

// The largest example world and the example program beside it that runs in it.
function largestWorld() {
  const dir = path.join(examplesDir, 'worlds');
  const worlds = fs.readdirSync(dir).filter((n) => n.endsWith('.json'));
  const name = worlds.sort((a, b) => fs.statSync(path.join(dir, b)).size - fs.statSync(path.join(dir, a)).size)[0];
  const program = fs.readdirSync(dir).filter((n) => n.endsWith('.kvb'))
    .find((n) => fs.readFileSync(path.join(dir, n), 'latin1').includes(name.replace(/\.json$/, ''))) || 'cross_counter.kvb';
  return { name: 'worlds/' + name, program: fs.readFileSync(path.join(dir, program), 'latin1').replace(/\r/g, '') };
}

const ARENA_MS = 3000;  // real time of the 1x run measured

// A run at 1x in the world: what the arena drew and how often the page animated.
async function arenaRun(p, world) {
  await p.click('[data-testid="reset"]');
  await p.selectOption('[data-testid="world-select"]', world.name);
  await p.click('[data-testid="editor-text"]');
  await p.keyboard.press('Control+A');
  await p.keyboard.insertText(world.program);
  await p.fill('[data-testid="speed"]', '4');
  await p.click('[data-testid="run"]');
  await p.waitForFunction(() => /running/.test(document.querySelector('[data-testid="run-status"]').textContent));
  return p.evaluate((ms) => new Promise((resolve) => {
    const canvas = document.querySelector('[data-testid="arena"]');
    const at = () => [Number(canvas.dataset.frames || 0), Number(canvas.dataset.drawMs || 0)];
    const [f0, d0] = at();
    let animation = 0;
    const t0 = performance.now();
    const frame = () => {
      animation++;
      if (performance.now() - t0 < ms) requestAnimationFrame(frame);
      else {
        const [f1, d1] = at();
        const s = (performance.now() - t0) / 1000;
        resolve({ fps: (f1 - f0) / s, drawMs: (d1 - d0) / Math.max(1, f1 - f0), animation: animation / s });
      }
    };
    requestAnimationFrame(frame);
  }), ARENA_MS);
}

async function main() {
  const html = fs.readFileSync(page);
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });

  const ready = [];
  const compile = [];
  const simulate = [];
  const cold = [];
  let instructions = 0;
  const largest = largestExample();
  const world = largestWorld();
  const arena = [];
  for (let r = 0; r < RUNS; r++) {
    const context = await browser.newContext();
    const p = await context.newPage();
    await p.goto(url);
    await p.waitForSelector('body[data-ready="1"]');
    ready.push(Number(await p.getAttribute('body', 'data-ready-ms')));
    await p.selectOption('[data-testid="example-select"]', largest.name);
    for (let k = 0; k < 5; k++) {
      await p.click('[data-testid="lines-switch"]');  // a new compile each time
      await p.click('[data-testid="compile"]');
      await p.waitForFunction(() => document.body.dataset.compileMs);
      compile.push(Number(await p.getAttribute('body', 'data-compile-ms')));
      await p.evaluate(() => { delete document.body.dataset.compileMs; });
    }
    // The long run, typed in and run at full speed.
    await p.click('[data-testid="editor-text"]');
    await p.keyboard.press('Control+A');
    await p.keyboard.insertText(BUSY.replace(/\r/g, ''));
    await p.fill('[data-testid="speed"]', '8');
    // The first run of a page load runs on the browser's baseline code; its
    // optimised code takes over within that run and serves every later one.
    for (const series of [cold, simulate]) {
      await p.click('[data-testid="reset"]');
      const t0 = Date.now();
      await p.click('[data-testid="run"]');
      await p.waitForFunction(() => /^ended/.test(document.querySelector('[data-testid="run-status"]').textContent), null, { timeout: 120000 });
      series.push(Date.now() - t0);
      const status = await p.textContent('[data-testid="run-status"]');
      instructions = Number(/\((\d+) instructions\)/.exec(status)[1]);
    }
    arena.push(await arenaRun(p, world));
    await context.close();
  }
  await browser.close();
  server.close();

  const native = nativeRun();
  const gzip = zlib.gzipSync(html, { level: 9 }).length;
  const brotli = zlib.brotliCompressSync(html).length;
  const rate = (n, ms) => (n / (ms / 1000) / 1e6).toFixed(1);
  const lines = [
    '| figure | fastest | median | budget |',
    '|---|---|---|---|',
    `| page ready from a local server | ${best(ready).toFixed(0)} ms | ${median(ready).toFixed(0)} ms | under 1 s |`,
    `| everything the page loads (index.html ${(html.length / 1024).toFixed(0)} KiB), gzip / brotli | ${(gzip / 1024).toFixed(0)} KiB | ${(brotli / 1024).toFixed(0)} KiB | under 1.5 MB |`,
    `| compile of the largest example (${largest.name}, ${largest.size} bytes with includes) | ${best(compile).toFixed(2)} ms | ${median(compile).toFixed(2)} ms | under 20 ms |`,
    `| simulation in the page, ${instructions} instructions | ${rate(instructions, best(simulate))} M/s | ${rate(instructions, median(simulate))} M/s | |`,
    `| the same, the first run after the page loaded | ${rate(instructions, best(cold))} M/s | ${rate(instructions, median(cold))} M/s | |`,
    `| the same run in native bsim | ${rate(native.instructions, best(native.ms))} M/s | ${rate(native.instructions, median(native.ms))} M/s | |`,
    `| page / native | ${(100 * best(native.ms) / best(simulate)).toFixed(0)} % | ${(100 * median(native.ms) / median(simulate)).toFixed(0)} % | at least 25 % |`,
    `| arena at 1x on ${world.name}: frames drawn a second | ${Math.max(...arena.map((a) => a.fps)).toFixed(1)} | ${median(arena.map((a) => a.fps)).toFixed(1)} | 60 |`,
    `| the same: mean time of one draw | ${best(arena.map((a) => a.drawMs)).toFixed(3)} ms | ${median(arena.map((a) => a.drawMs)).toFixed(3)} ms | |`,
    `| the same: the page's animation frames a second | ${Math.max(...arena.map((a) => a.animation)).toFixed(1)} | ${median(arena.map((a) => a.animation)).toFixed(1)} | 60 |`,
    `| page / native, first run | ${(100 * best(native.ms) / best(cold)).toFixed(0)} % | ${(100 * median(native.ms) / median(cold)).toFixed(0)} % | |`,
  ];
  console.log(lines.join('\n'));
}

main().catch((e) => { console.error(e); process.exit(1); });
