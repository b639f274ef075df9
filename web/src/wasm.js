// The WebAssembly module of the page: one instance, created on first use, in
// which bcompile and bsim run on files of its memory file system. What the
// programs print is collected byte by byte, so the text is the command line's.
/* global createPlayground */

let instance = null;
let output = [];

export async function module() {
  if (!instance) {
    instance = await createPlayground({
      stdout: (c) => output.push(c),
      stderr: (c) => output.push(c),
    });
  }
  return instance;
}

// Bytes as a JavaScript string of the same code units (ISO-8859-1).
export function latin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return s;
}

export function bytesOf(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

// Removes everything below `dir` and makes it again, empty.
function emptyDir(FS, dir) {
  if (FS.analyzePath(dir).exists) {
    for (const name of FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const full = `${dir}/${name}`;
      if (FS.isDir(FS.stat(full).mode)) {
        emptyDir(FS, full);
        FS.rmdir(full);
      } else FS.unlink(full);
    }
  } else FS.mkdir(dir);
}

// A fresh folder `dir` of the memory file system holding `files` ({ path: bytes }).
// The names are checked where they come in (files.js); a name that would
// reach outside `dir` is refused here too.
export function writeTree(FS, dir, files) {
  emptyDir(FS, dir);
  for (const [name, bytes] of Object.entries(files)) {
    const parts = name.split('/');
    if (!name || name.startsWith('/') || parts.some((p) => p === '' || p === '.' || p === '..'))
      throw new Error(`the file name ${JSON.stringify(name)} is refused`);
    for (let i = 1; i < parts.length; i++) {
      const sub = `${dir}/${parts.slice(0, i).join('/')}`;
      if (!FS.analyzePath(sub).exists) FS.mkdir(sub);
    }
    FS.writeFile(`${dir}/${name}`, bytes);
  }
}

// Runs `program` with `args` in a fresh /work holding `files` ({ path: bytes })
// and returns { status, output (text), read(name) -> bytes or null }.
export async function runProgram(program, args, files, keep = false) {
  const m = await module();
  const FS = m.FS;
  if (!keep) writeTree(FS, '/work', files);
  FS.chdir('/work');
  output = [];
  const status = m.run(program, args.join('\n'));
  const text = latin1(Uint8Array.from(output));
  output = [];
  const read = (name) => (FS.analyzePath('/work/' + name).exists ? FS.readFile('/work/' + name) : null);
  return { status, output: text, read };
}

// The compile core's diagnostics (as data) for the files of `dir`, compiled
// there with `args` and nothing written: { status, console, diagnostics }.
// With `files` the folder is made anew with them first.
export async function diagnose(dir, args, files) {
  const m = await module();
  if (files) writeTree(m.FS, dir, files);
  m.FS.chdir(dir);
  return JSON.parse(m.diagnose(args.join('\n')));
}

// The compiler's words for the editor, from its statement table and named
// constants: [{ kind, word, form, summary }] and [{ kind: 'constant', word, value }].
export async function keywords() {
  const m = await module();
  return JSON.parse(m.keywords());
}

// Runs a short compile and simulation of a loop program in a folder of its
// own, once, soon after the page starts: the browser compiles the module
// first to quick baseline code and to its optimised code only for what has
// run a while, so without this the user's first run would go at a fraction
// of the later runs' speed.
export async function warmUp() {
  const m = await module();
  const FS = m.FS;
  emptyDir(FS, '/warm');
  FS.writeFile('/warm/warm.kvb', bytesOf('var i long\r\nvar x long\r\nmain:\r\nfor i = 1 to 20000\r\nx = x + i\r\nnext\r\n'));
  FS.chdir('/warm');
  output = [];
  m.run('bcompile', 'warm');
  output = [];
  const session = new m.PageRun();
  try {
    if (JSON.parse(session.open('/warm', '')).ok) session.resume('count', 0, 0, 400000, 400000);
  } finally {
    session.delete();
  }
}
