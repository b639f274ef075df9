// The WebAssembly build of bcompile and bsim against the native programs: on
// every example (with its stimuli) and a few programs made to go wrong, both
// give the same console text, exit status and files, byte for byte. Each run
// gets a fresh module instance, as the page's first run does.
//   node --test wasm_native.test.js   (paths from the environment, see below)
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const createPlayground = require(env('BC_WASM_JS'));
const BCOMPILE = env('BC_BCOMPILE');
const BSIM = env('BC_BSIM');
const EXAMPLES = env('BC_EXAMPLES');
const STIMULI = env('BC_STIMULI');

// Every file below `dir` as { relative path: bytes }.
function readTree(dir, base = dir, out = {}) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) readTree(full, base, out);
    else out[path.relative(base, full)] = fs.readFileSync(full);
  }
  return out;
}

function writeTree(dir, files) {
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
}

// One native run in a scratch folder holding `files`: status, stdout, stderr
// and every file there afterwards.
function runNative(program, args, files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bc-native-'));
  try {
    writeTree(dir, files);
    const r = spawnSync(program, args, { cwd: dir, maxBuffer: 1 << 30 });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, files: readTree(dir) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function readMemTree(FS, dir, base = dir, out = {}) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const full = `${dir}/${name}`;
    if (FS.isDir(FS.stat(full).mode)) readMemTree(FS, full, base, out);
    else out[full.slice(base.length + 1)] = Buffer.from(FS.readFile(full));
  }
  return out;
}

// The same run in a fresh WebAssembly instance, on its memory file system.
async function runWasm(program, args, files) {
  const stdout = [];
  const stderr = [];
  const m = await createPlayground({ stdout: (c) => stdout.push(c), stderr: (c) => stderr.push(c) });
  m.FS.mkdir('/w');
  for (const [name, bytes] of Object.entries(files)) {
    const parts = name.split('/');
    for (let i = 1; i < parts.length; i++) {
      const sub = '/w/' + parts.slice(0, i).join('/');
      if (!m.FS.analyzePath(sub).exists) m.FS.mkdir(sub);
    }
    m.FS.writeFile('/w/' + name, bytes);
  }
  m.FS.chdir('/w');
  const status = m.run(program, args.join('\n'));
  return { status, stdout: Buffer.from(stdout), stderr: Buffer.from(stderr), files: readMemTree(m.FS, '/w') };
}

function assertSameRun(native, wasm, what) {
  assert.strictEqual(wasm.stdout.toString('latin1'), native.stdout.toString('latin1'), `${what}: stdout`);
  assert.strictEqual(wasm.stderr.toString('latin1'), native.stderr.toString('latin1'), `${what}: stderr`);
  assert.strictEqual(wasm.status, native.status, `${what}: exit status`);
  assert.deepStrictEqual(Object.keys(wasm.files).sort(), Object.keys(native.files).sort(), `${what}: files`);
  for (const name of Object.keys(native.files))
    assert.ok(wasm.files[name].equals(native.files[name]), `${what}: ${name} differs`);
}

// Compiles `name` in both with each argument set, then runs each image in
// both simulators with `stimuli` (when given) and the waveform and plot files.
async function compareProgram(files, name, stimuli) {
  for (const extra of [[], ['1'], ['1', '3']]) {
    const args = [name, ...extra];
    const nativeCompile = runNative(BCOMPILE, args, files);
    assertSameRun(nativeCompile, await runWasm('bcompile', args, files), `bcompile ${args.join(' ')}`);
    if (nativeCompile.status !== 0) continue;
    const built = { ...nativeCompile.files };
    const simArgs = ['--vcd', 'run.vcd', '--svg', 'run.svg'];
    if (stimuli !== undefined) {
      built['run.stim'] = stimuli;
      simArgs.push('--stimuli', 'run.stim');
    }
    if (extra.length) simArgs.push('--trace');
    simArgs.push('output.kvo');
    assertSameRun(runNative(BSIM, simArgs, built), await runWasm('bsim', simArgs, built),
                  `bsim ${simArgs.join(' ')} after bcompile ${args.join(' ')}`);
  }
}

// The example files as examples/examples.txt lists them, never what a
// compile left in the folder.
const exampleList = fs.readFileSync(path.join(EXAMPLES, 'examples.txt'), 'latin1').split(/\r?\n/)
  .filter((l) => l && !l.startsWith('#'));
const exampleFiles = Object.fromEntries(exampleList.map((f) => [f, fs.readFileSync(path.join(EXAMPLES, f))]));
const examples = exampleList.filter((f) => !f.includes('/') && f.endsWith('.kvb')).map((f) => f.slice(0, -4)).sort();

test('every example compiles and runs alike', async (t) => {
  assert.ok(examples.length >= 5, 'examples found');
  for (const name of examples) {
    await t.test(name, async () => {
      const stimuli = fs.readFileSync(path.join(STIMULI, `${name}.stim`));
      await compareProgram(exampleFiles, name, stimuli);
    });
  }
});

// Programs that reach the places where the two C libraries could differ:
// decimal conversion at the edges of double, ISO-8859-1 text, located errors,
// run-time errors, a missing include.
const cases = [
  ['doubles', 'var d double\r\nvar f float\r\nmain:\r\nd = 0.1\r\nd = 1.5e300 * 1e10\r\nd = 4.9e-324\r\nd = 2.2250738585072011e-308\r\nf = 3.4028235e38\r\nprint d, f\r\nprint strf(d / 3)\r\n'],
  ['latin1', Buffer.from('main:\r\nprint "Gr\xfc\xdfe \xe9t\xe9"\r\nlcdinit\r\nlcdprint "\xb0C"\r\n', 'latin1')],
  ['syntax', 'var x int\r\nmain:\r\nx = = 3\r\n'],
  ['undefined', 'main:\r\ny = 3\r\n'],
  ['noinclude', '#include lib/nothere\r\nmain:\r\n'],
  ['divzero', 'var x int\r\nmain:\r\nx = 0\r\nx = 5 / x\r\n'],
];

test('edge programs compile and run alike', async (t) => {
  for (const [name, text] of cases) {
    await t.test(name, async () => {
      await compareProgram({ [`${name}.kvb`]: Buffer.from(text, 'latin1') }, name);
    });
  }
});

// The robot in its worlds: the same log, the same poses in the waveform (to
// the last digit of every double) and the same pictures.
test('the world examples give the same log and poses', async (t) => {
  const worlds = [['line_follower.kvb', 'worlds/oval.json', '60s'], ['worlds/cross_counter.kvb', 'worlds/crossings.json', '60s'],
                  ['worlds/obstacle_avoider.kvb', 'worlds/walled.json', '60s']];
  for (const [program, world, until] of worlds) {
    await t.test(program, async () => {
      const name = path.basename(program, '.kvb');
      const files = { [`${name}.kvb`]: exampleFiles[program], 'world.json': exampleFiles[world] };
      const compiled = runNative(BCOMPILE, [name], files);
      assert.strictEqual(compiled.status, 0, compiled.stdout.toString('latin1'));
      const args = ['--world', 'world.json', '--until', until, '--vcd', 'run.vcd', '--svg', 'run.svg',
                    '--world-svg', 'arena.svg', 'output.kvo'];
      const native = runNative(BSIM, args, compiled.files);
      assert.ok(native.files['run.vcd'].toString('latin1').includes(' robot_x $end'), 'the world is in the waveform');
      assertSameRun(native, await runWasm('bsim', args, compiled.files), `bsim ${args.join(' ')} for ${program}`);
    });
  }
});

// The page's run in a world: the world's inputs refused, the robot's pose
// and sensors as the page shows them, and back to no world.
test('the page\'s run puts the board in a world', async () => {
  const m = await createPlayground({ stdout: () => {}, stderr: () => {} });
  m.FS.mkdir('/w');
  m.FS.chdir('/w');
  m.FS.writeFile('/w/line_follower.kvb', exampleFiles['line_follower.kvb']);
  assert.strictEqual(m.run('bcompile', 'line_follower'), 0);
  const run = new m.PageRun();
  assert.deepStrictEqual(JSON.parse(run.setWorld('{"version": 2}')).ok, false);
  assert.deepStrictEqual(JSON.parse(run.setWorld(exampleFiles['worlds/oval.json'].toString('latin1'))), { ok: true, errors: [] });
  assert.ok(JSON.parse(run.open('/w', '')).ok);
  assert.match(run.setAnalog(3, 100), /analog3 is driven by the world's sensor 'left'/);
  JSON.parse(run.resume('time', 0, 5000000, 0, 0));
  const state = JSON.parse(run.worldState());
  const [x, y] = state.pose.split(' ').map(Number);
  assert.ok(x > 1000 && y > 150, `on the first half circle at 5 s: ${state.pose}`);
  assert.deepStrictEqual(Object.keys(state.sensors), ['left', 'right']);
  assert.strictEqual(state.touching, false);
  assert.ok(JSON.parse(run.setWorld('')).ok);
  assert.ok(JSON.parse(run.open('/w', '')).ok);
  assert.deepStrictEqual(JSON.parse(run.worldState()), {});
  run.delete();
});

// What the arena draws: each example world as the reader's structure, in
// the file's order; a faulty file as the reader's located messages.
test('worldShape answers the reader\'s structure of a world, or its messages', async () => {
  const m = await createPlayground({ stdout: () => {}, stderr: () => {} });
  const worlds = Object.keys(exampleFiles).filter((n) => n.endsWith('.json'));
  assert.ok(worlds.length >= 3);
  for (const name of worlds) {
    const text = exampleFiles[name].toString('utf8');
    const file = JSON.parse(text);
    const read = JSON.parse(m.worldShape(text, name));
    assert.strictEqual(read.ok, true, name);
    assert.deepStrictEqual([read.world.width, read.world.height], [file.arena.width, file.arena.height], name);
    assert.strictEqual(read.world.shapes.length, (file.floor || []).length, name);
    assert.strictEqual(read.world.walls.length, (file.walls || []).length, name);
    assert.deepStrictEqual(read.world.robot.sensors.map((s) => [s.name, s.inputName]), file.robot.sensors.map((s) => [s.name, s.input]), name);
    assert.deepStrictEqual([...read.world.robot.start, read.world.robot.heading], [file.robot.start.x, file.robot.start.y, file.robot.start.heading], name);
  }
  const bad = JSON.parse(m.worldShape('{"version": 1, "arena": {"width": -5}}', 'bad.json'));
  assert.strictEqual(bad.ok, false);
  assert.ok(bad.errors.length > 0 && bad.errors.every((e) => e.startsWith('bad.json')), bad.errors.join('\n'));
});

// The page keeps one instance for all its compiles: nothing a run leaves
// behind may change the next one.
test('one instance compiles every example in turn as the native program does', async () => {
  const stdout = [];
  const m = await createPlayground({ stdout: (c) => stdout.push(c), stderr: (c) => stdout.push(c) });
  for (const [k, name] of [...examples, ...examples].entries()) {
    const dir = `/run${k}`;
    m.FS.mkdir(dir);
    m.FS.mkdir(`${dir}/lib`);
    for (const [file, bytes] of Object.entries(exampleFiles)) if (!file.includes('/') || file.startsWith('lib/')) m.FS.writeFile(`${dir}/${file}`, bytes);
    m.FS.chdir(dir);
    stdout.length = 0;
    const status = m.run('bcompile', `${name}\n1`);
    const nativeRun = runNative(BCOMPILE, [name, '1'], exampleFiles);
    assert.strictEqual(Buffer.from(stdout).toString('latin1'), nativeRun.stdout.toString('latin1'), name);
    assert.strictEqual(status, nativeRun.status, name);
    for (const file of ['output.kvo', 'info.kvo', 'source.kvb', `${name}.hex`])
      assert.ok(Buffer.from(m.FS.readFile(`${dir}/${file}`)).equals(nativeRun.files[file]), `${name}: ${file}`);
  }
});

test('usage errors and help alike', async () => {
  for (const [program, native, args] of [['bcompile', BCOMPILE, []], ['bcompile', BCOMPILE, ['--help']],
    ['bcompile', BCOMPILE, ['-x', 'a']], ['bcompile', BCOMPILE, ['missing']], ['bsim', BSIM, ['--help']],
    ['bsim', BSIM, ['--until', 'soon']], ['bsim', BSIM, ['nothere.kvo']]])
    assertSameRun(runNative(native, args, {}), await runWasm(program, args, {}), `${program} ${args.join(' ')}`);
});

// The page's messages come as data from the compile core: the same located
// lines bcompile prints, each with its place and length.
test('the compile core\'s diagnostics as data are bcompile\'s located lines', async () => {
  const m = await createPlayground({ stdout: () => {}, stderr: () => {} });
  for (const [name, text] of [...cases, ['fixable', 'main:\r\nprnt 3\r\n']]) {
    const files = { [`${name}.kvb`]: Buffer.from(text, 'latin1') };
    const dir = `/check-${name}`;
    m.FS.mkdir(dir);
    m.FS.writeFile(`${dir}/${name}.kvb`, files[`${name}.kvb`]);
    m.FS.chdir(dir);
    const result = JSON.parse(m.diagnose(name));
    const located = runNative(BCOMPILE, [name], files).stdout.toString('latin1').split('\n')
      .filter((l) => /^[^ ]+:\d+:\d+: (error|warning|note): /.test(l));
    assert.deepStrictEqual(result.diagnostics.map((d) => d.text), located, name);
    for (const d of result.diagnostics) {
      assert.ok(d.text.startsWith(`${d.file}:${d.line}:${d.column}: ${d.severity}: `), d.text);
      assert.ok(d.length >= 1, `${name}: a length`);
    }
    assert.deepStrictEqual(m.FS.readdir(dir).sort(), ['.', '..', `${name}.kvb`], `${name}: nothing written`);
  }
  m.FS.chdir('/check-fixable');
  const [fix] = JSON.parse(m.diagnose('fixable')).diagnostics[0].fixes;
  assert.deepStrictEqual(fix, { title: "Change to 'print'", edits: [{ file: 'fixable.kvb', line: 2, column: 1, length: 4, text: 'print' }] });
});

// The page names its run actions from the module's one list; an unknown
// name is refused, never taken for another action.
test('the page\'s run actions by name: each one acts, an unknown one is refused', async () => {
  const m = await createPlayground({ stdout: () => {}, stderr: () => {} });
  m.FS.mkdir('/a');
  m.FS.chdir('/a');
  m.FS.writeFile('/a/p.kvb', 'var x int\r\nmain:\r\nx = 1\r\nx = 2\r\nx = 3\r\nwaitms 5\r\nx = 4\r\n');
  assert.strictEqual(m.run('bcompile', 'p'), 0);
  const names = JSON.parse(m.actionNames());
  assert.deepStrictEqual([...names].sort(), ['back', 'backInstruction', 'continue', 'count', 'in', 'instruction', 'out', 'over', 'reverse', 'time'].sort());
  const run = new m.PageRun();
  assert.ok(JSON.parse(run.open('/a', '')).ok);
  for (const name of names) {
    const stop = JSON.parse(run.resume(name, 0, 1000, 3, 0));
    assert.ok(stop.reason && !stop.refused, `${name}: ${JSON.stringify(stop)}`);
  }
  run.restart();
  JSON.parse(run.resume('count', 0, 0, 5, 0));
  assert.strictEqual(run.instructions(), 5);
  JSON.parse(run.resume('backInstruction', 0, 0, 0, 0));
  assert.strictEqual(run.instructions(), 4, 'back one instruction');
  for (const bad of ['bogus', '', 'Continue', '0'])
    assert.deepStrictEqual(JSON.parse(run.resume(bad, 0, 0, 0, 0)), { refused: `unknown action '${bad}'` });
  run.delete();
});
