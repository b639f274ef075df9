// The files of the playground: tabs in the browser's storage (with a format
// version, so that a newer page keeps an older page's files), the main file
// marked, and the share link that carries them all in the page's fragment.
export const STORAGE_KEY = 'robot-basic-playground';
export const FORMAT_VERSION = 1;

export class FileSet {
  constructor(files, main, open) {
    this.files = files;  // [{ name, text, breakpoints: [line] }]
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
      files: this.files.map((f) => ({ name: f.name, text: f.text, breakpoints: f.breakpoints || [] })) };
  }

  // Reads what toJSON wrote, of this version or older; null for anything else.
  static fromJSON(data) {
    if (!data || typeof data !== 'object' || !Array.isArray(data.files) || !data.files.length) return null;
    if (typeof data.version !== 'number' || data.version < 1) return null;
    const files = data.files.filter((f) => f && typeof f.name === 'string' && typeof f.text === 'string')
      .map((f) => ({ name: f.name, text: f.text, breakpoints: Array.isArray(f.breakpoints) ? f.breakpoints.filter(Number.isInteger) : [] }));
    if (!files.length) return null;
    const main = files.some((f) => f.name === data.main) ? data.main : files[0].name;
    return new FileSet(files, main, data.open);
  }
}

export function loadStored(storage) {
  try {
    const data = JSON.parse(storage.getItem(STORAGE_KEY) || 'null');
    // A newer page's files are left as they are: this page cannot know their form.
    if (data && data.version > FORMAT_VERSION) return { set: null, newer: true };
    return { set: FileSet.fromJSON(data), newer: false };
  } catch {
    return { set: null, newer: false };
  }
}

export function store(storage, set) {
  try {
    const old = JSON.parse(storage.getItem(STORAGE_KEY) || 'null');
    if (old && old.version > FORMAT_VERSION) return false;
    storage.setItem(STORAGE_KEY, JSON.stringify(set.toJSON()));
    return true;
  } catch {
    return false;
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
  const data = { version: FORMAT_VERSION, main: set.main, files: set.files.map((f) => ({ name: f.name, text: f.text })) };
  const bytes = new TextEncoder().encode(JSON.stringify(data));
  return '#p=' + base64url(await pipe(bytes, new CompressionStream('deflate-raw')));
}

// The file set a fragment carries, or null when it carries none (or a broken one).
export async function fromFragment(hash) {
  const m = /^#p=([A-Za-z0-9_-]+)$/.exec(hash || '');
  if (!m) return null;
  try {
    const bytes = await pipe(unbase64url(m[1]), new DecompressionStream('deflate-raw'));
    return FileSet.fromJSON(JSON.parse(new TextDecoder().decode(bytes)));
  } catch {
    return null;
  }
}
