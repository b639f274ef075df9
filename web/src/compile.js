// Compiling the editor's files as bcompile compiles files on disk: each file
// turned into ISO-8859-1 bytes with CR LF line ends, the command line's
// arguments (NAME, LINES), and its console text and files taken as they are.
import { runProgram, diagnose, bytesOf } from './wasm.js';

// "name.kvb" -> bytes, or a located error for the first character that
// ISO-8859-1 cannot hold.
export function encodeFile(name, text) {
  const crlf = text.replace(/\r\n?|\n/g, '\r\n');
  let line = 1;
  let column = 1;
  for (const ch of crlf) {
    const code = ch.codePointAt(0);
    if (code > 0xff) {
      const hex = code.toString(16).toUpperCase().padStart(4, '0');
      return { error: { file: name, line, column, length: 1, severity: 'error', fixes: [],
        message: `character U+${hex} cannot be written in ISO-8859-1, the encoding of the board's programs`,
        text: `${name}:${line}:${column}: error: character U+${hex} cannot be written in ISO-8859-1, the encoding of the board's programs` } };
    }
    if (ch === '\n') { line++; column = 1; } else if (ch !== '\r') column++;
  }
  return { bytes: bytesOf(crlf) };
}

// The files as bytes, or the located error of the first one that
// ISO-8859-1 cannot hold: { bytes: { name: bytes } } or { error }.
function encodeAll(files) {
  const bytes = {};
  for (const f of files) {
    const encoded = encodeFile(f.name, f.text);
    if (encoded.error) return { error: encoded.error };
    bytes[f.name] = encoded.bytes;
  }
  return { bytes };
}

const argsOf = (main, lines) => {
  const name = main.replace(/\.kvb$/i, '');
  return lines ? [name, '1'] : [name];
};

// files: [{ name, text }]; main: the name of the main file ("blink.kvb").
// bcompile gives the console text and the files; the compile core gives
// the located diagnostics as data, from the same files (`known`: those of
// a check of the same files and arguments, which are not made again).
export async function compile(files, main, lines, known = null) {
  const encoded = encodeAll(files);
  if (encoded.error) return { status: 1, console: encoded.error.text + '\n', diagnostics: [encoded.error], outputs: null };
  const args = argsOf(main, lines);
  const name = args[0];
  const started = performance.now();
  const run = await runProgram('bcompile', args, encoded.bytes);
  const checked = known ? { diagnostics: known } : await diagnose('/work', args);
  const ms = performance.now() - started;
  const outputs = {
    image: run.read('output.kvo'),
    info: run.read('info.kvo'),
    source: run.read('source.kvb'),
    map: run.read('debug.kvo'),
    hex: run.status === 0 ? run.read(name + '.hex') : null,
    hexName: name + '.hex',
  };
  return { status: run.status, console: run.output, diagnostics: checked.diagnostics, outputs, ms };
}

// The diagnostics of the files as they are, from the compile core in a
// folder of its own (a paused run and the last compile's files stay):
// { status, console, diagnostics }.
export async function check(files, main, lines) {
  const encoded = encodeAll(files);
  if (encoded.error) return { status: 1, console: encoded.error.text + '\n', diagnostics: [encoded.error] };
  return diagnose('/check', argsOf(main, lines), encoded.bytes);
}
