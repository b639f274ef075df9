// Bundles the playground into one self-contained page: the page's script with
// CodeMirror (esbuild), its style, the WebAssembly module (already a single
// file) and the example programs with their stimuli, all inlined into
// src/index.html. The page loads nothing else, so it works opened from the
// file system and from any static host.
//   BC_NODE_MODULES=DIR node build.mjs PLAYGROUND_JS EXAMPLES_DIR STIMULI_DIR OUT_HTML
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import crypto from 'node:crypto';

const here = path.dirname(fileURLToPath(import.meta.url));
// The npm packages live outside the source tree (tools/npm-packages.sh).
const modules = process.env.BC_NODE_MODULES || path.join(here, 'node_modules');
const esbuild = createRequire(path.join(modules, 'index.js'))('esbuild');
const [wasmJs, examplesDir, stimuliDir, outHtml] = process.argv.slice(2);
if (!outHtml) {
  console.error('usage: node build.mjs PLAYGROUND_JS EXAMPLES_DIR STIMULI_DIR OUT_HTML');
  process.exit(2);
}

// Example programs (the includes under lib/ too) as latin1 text with their
// line ends as stored, as examples/examples.txt lists them (never what a
// compile left in the folder), each main program's test file (NAME.kvt) and
// its stimuli file when there is one.
function examples() {
  const files = {};
  const list = fs.readFileSync(path.join(examplesDir, 'examples.txt'), 'latin1').split(/\r?\n/);
  const wanted = (l) => l && !l.startsWith('#') && (l.endsWith('.kvb') || (l.endsWith('.kvt') && !l.includes('/')));
  for (const name of list.filter(wanted))
    files[name] = fs.readFileSync(path.join(examplesDir, name), 'latin1');
  const stimuli = {};
  for (const name of Object.keys(files).filter((n) => n.endsWith('.kvb'))) {
    const stim = path.join(stimuliDir, name.replace(/\.kvb$/, '.stim'));
    if (fs.existsSync(stim)) stimuli[name] = fs.readFileSync(stim, 'latin1');
  }
  // The example worlds (worlds/NAME.json), as text.
  const worlds = {};
  for (const name of list.filter((l) => l && !l.startsWith('#') && /^worlds\/.*\.json$/.test(l)))
    worlds[name] = fs.readFileSync(path.join(examplesDir, name), 'utf8');
  return { files, stimuli, worlds };
}

// Text that goes inside a <script> element: no "</script" may end it early.
const scriptSafe = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

const bundle = await esbuild.build({
  entryPoints: [path.join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  write: false,
  legalComments: 'none',
  nodePaths: [modules],
});
const script = bundle.outputFiles[0].text;
const style = fs.readFileSync(path.join(here, 'src', 'style.css'), 'utf8');
const data = JSON.stringify(examples()).replace(/</g, '\\u003c');
const template = fs.readFileSync(path.join(here, 'src', 'index.html'), 'utf8');
// The page's own scripts are allowed by their hashes in its Content
// Security Policy: no other script can run. (Styles stay inline: the
// editor sets its own.)
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const wasmScript = scriptSafe(fs.readFileSync(wasmJs, 'utf8'));
const appScript = scriptSafe(script);
const parts = {
  STYLE: `<style>\n${style}</style>`,
  EXAMPLES: `<script type="application/json" id="examples-data">${data}</script>`,
  WASM: `<script>${wasmScript}</script>`,
  APP: `<script>${appScript}</script>`,
  'SCRIPT-HASHES': `${hash(wasmScript)} ${hash(appScript)}`,
};
const html = template.replace(/<!--(STYLE|EXAMPLES|WASM|APP|SCRIPT-HASHES)-->/g, (_, key) => parts[key]);
fs.mkdirSync(path.dirname(outHtml), { recursive: true });
fs.writeFileSync(outHtml + '.part', html);
fs.renameSync(outHtml + '.part', outHtml);
