// The files of the playground: tabs in the browser's storage (with a format
// version, so that a newer page keeps an older page's files), the main file
// marked, and the share link that carries them all in the page's fragment.
export const STORAGE_KEY = 'robot-basic-playground';
// Version 2 added the world the robot runs in ({ name, text } or none).
export const FORMAT_VERSION = 2;

export class FileSet {
  constructor(files, main, open, world = null) {
    this.files = files;  // [{ name, text, breakpoints: [line] }]
    this.world = world;  // { name, text } of the world file, or null
    this.main = main;
    this.open = open || main;
  }

  get(name) { return this.files.find((f) => f.name === name); }
  current() { return this.get(this.open) || this.files[0]; }

  add(name, text) {
    const existing = this.get(name);
    if (existing) existing.text = text;
    else this.files.push({ name, text, breakpoints: [] });
    this.open = name;
    if (!this.get(this.main)) this.main = name;
  }

  remove(name) {
    this.files = this.files.filter((f) => f.name !== name);
    if (!this.files.length) this.files.push({ name: 'main.kvb', text: 'main:\n', breakpoints: [] });
    if (!this.get(this.main)) this.main = this.files[0].name;
    if (!this.get(this.open)) this.open = this.main;
  }

  toJSON() {
    return { version: FORMAT_VERSION, main: this.main, open: this.open,
      files: this.files.map((f) => ({ name: f.name, text: f.text, breakpoints: f.breakpoints || [] })),
      ...(this.world ? { world: { name: this.world.name, text: this.world.text } } : {}) };
  }

  // Reads what toJSON wrote, of this version or older: { set, refused },
  // `set` null for anything else, `refused` the names left out and why.
  static fromJSON(data) {
    if (!data || typeof data !== 'object' || !Array.isArray(data.files) || !data.files.length) return { set: null, refused: [] };
    if (typeof data.version !== 'number' || data.version < 1) return { set: null, refused: [] };
    const named = data.files.filter((f) => f && typeof f.name === 'string' && typeof f.text === 'string')
      .map((f) => ({ name: f.name, text: f.text, breakpoints: Array.isArray(f.breakpoints) ? f.breakpoints.filter(Number.isInteger) : [] }));
    const { files, refused } = checkNames(named);
    if (!files.length) return { set: null, refused };
    const main = files.some((f) => f.name === data.main) ? data.main : files[0].name;
    const w = data.world;
    const world = w && typeof w === 'object' && typeof w.name === 'string' && typeof w.text === 'string' ? { name: w.name, text: w.text } : null;
    return { set: new FileSet(files, main, data.open, world), refused };
  }
}

// Why a file's name cannot be a file of the program's folder, or "".
export function nameProblem(name) {
  if (name === '') return 'an empty name';
  if (name.startsWith('/')) return 'a name from the root';
  const parts = name.split('/');
  if (parts.includes('..')) return 'a name that leaves the folder';
  if (parts.some((p) => p === '' || p === '.')) return 'an empty part of the name';
  return '';
}

// The files whose names can be written side by side in one folder, the
// first of a name kept: { files, refused: [{ name, why }] }. A name that is
// also another file's folder ("a.kvb" beside "a.kvb/b.kvb") is refused.
export function checkNames(list) {
  const files = [];
  const refused = [];
  const seen = new Set();
  const folders = new Set();
  for (const f of list) {
    const parts = f.name.split('/');
    for (let i = 1; i < parts.length; i++) folders.add(parts.slice(0, i).join('/'));
  }
  for (const f of list) {
    let why = nameProblem(f.name);
    if (!why && seen.has(f.name)) why = 'a second file of that name';
    if (!why && folders.has(f.name)) why = 'also the name of a folder of another file';
    if (why) refused.push({ name: f.name, why });
    else {
      seen.add(f.name);
      files.push(f);
    }
  }
  return { files, refused };
}

// The message for refused names: 'file "../x" refused (a name that leaves the folder)'.
export function refusedText(refused) {
  return refused.map((r) => `file ${JSON.stringify(r.name)} refused (${r.why})`).join('; ');
}

// What storage holds: { set, refused, newer, unreadable, message }.
// Data that cannot be read is moved aside (STORAGE_KEY + ".unreadable") so
// that saving goes on; a newer page's data is left as it is.
export function loadStored(storage) {
  let raw = null;
  try {
    raw = storage.getItem(STORAGE_KEY);
  } catch {
    return { set: null, refused: [], message: 'the browser\'s storage cannot be read: edits are not kept' };
  }
  if (raw === null) return { set: null, refused: [] };
  let data;
  try {
    data = JSON.parse(raw);
  } catch {
    data = undefined;
  }
  if (data && typeof data === 'object' && typeof data.version === 'number' && data.version > FORMAT_VERSION) {
    return { set: null, refused: [], newer: true,
      message: `the files in this browser's storage were saved by a newer playground (format ${data.version}; this page reads ${FORMAT_VERSION}): they are kept as they are, and edits here are not saved` };
  }
  const read = data === undefined ? { set: null, refused: [] } : FileSet.fromJSON(data);
  if (!read.set) {
    try { storage.setItem(STORAGE_KEY + '.unreadable', raw); storage.removeItem(STORAGE_KEY); } catch { /* kept where it was */ }
    return { set: null, refused: read.refused,
      message: `the browser's storage held files this page cannot read; they are kept under "${STORAGE_KEY}.unreadable" and this page saves anew` };
  }
  return { set: read.set, refused: read.refused, message: read.refused.length ? `from storage: ${refusedText(read.refused)}` : '' };
}

// Saves the set: "" or why it was not saved.
export function store(storage, set) {
  try {
    let old = null;
    try { old = JSON.parse(storage.getItem(STORAGE_KEY) || 'null'); } catch { old = null; }
    if (old && typeof old === 'object' && old.version > FORMAT_VERSION)
      return `not saved: the browser's storage holds a newer playground's files (format ${old.version}), which this page does not overwrite`;
    storage.setItem(STORAGE_KEY, JSON.stringify(set.toJSON()));
    return '';
  } catch (e) {
    return `not saved: ${e && e.name === 'QuotaExceededError' ? 'the browser\'s storage is full' : 'the browser\'s storage refused the files'}`;
  }
}

// ---- share links: "#p=" and the files' JSON, deflated, in base64url ----

async function pipe(bytes, stream) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

function base64url(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function unbase64url(text) {
  const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(s, (c) => c.charCodeAt(0));
}

export async function shareFragment(set) {
  const data = { version: FORMAT_VERSION, main: set.main, files: set.files.map((f) => ({ name: f.name, text: f.text })),
    ...(set.world ? { world: set.world } : {}) };
  const bytes = new TextEncoder().encode(JSON.stringify(data));
  return '#p=' + base64url(await pipe(bytes, new CompressionStream('deflate-raw')));
}

// The files a fragment carries: null when it carries none, else
// { set, refused, message } (set null and a message when it cannot be read).
export async function fromFragment(hash) {
  const m = /^#p=([A-Za-z0-9_-]+)$/.exec(hash || '');
  if (!m) return hash && hash.startsWith('#p=') ? { set: null, refused: [], message: 'the link\'s files cannot be read' } : null;
  let data;
  try {
    const bytes = await pipe(unbase64url(m[1]), new DecompressionStream('deflate-raw'));
    data = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    return { set: null, refused: [], message: 'the link\'s files cannot be read' };
  }
  if (data && typeof data.version === 'number' && data.version > FORMAT_VERSION)
    return { set: null, refused: [], message: `the link was made by a newer playground (format ${data.version}; this page reads ${FORMAT_VERSION}): it is not opened` };
  const read = FileSet.fromJSON(data);
  let message = read.refused.length ? `from the link: ${refusedText(read.refused)}` : '';
  if (!read.set) message = message || 'the link\'s files cannot be read';
  return { ...read, message };
}
