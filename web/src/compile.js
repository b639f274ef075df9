// Compiling the editor's files as bcompile compiles files on disk: each file
// turned into ISO-8859-1 bytes with CR LF line ends, the command line's
// arguments (NAME, LINES), and its console text and files taken as they are.
import { runProgram, bytesOf } from './wasm.js';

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
      return { error: { file: name, line, column, severity: 'error',
        message: `character U+${hex} cannot be written in ISO-8859-1, the encoding of the board's programs`,
        text: `${name}:${line}:${column}: error: character U+${hex} cannot be written in ISO-8859-1, the encoding of the board's programs` } };
    }
    if (ch === '\n') { line++; column = 1; } else if (ch !== '\r') column++;
  }
  return { bytes: bytesOf(crlf) };
}

// The located lines of the console: "FILE:LINE:COL: error: MESSAGE".
export function parseDiagnostics(console) {
  const found = [];
  const re = /^(.+?):(\d+):(\d+): (error|warning|note): (.*)$/gm;
  let m;
  while ((m = re.exec(console))) {
    found.push({ file: m[1], line: +m[2], column: +m[3], severity: m[4], message: m[5], text: m[0] });
  }
  return found;
}

// files: [{ name, text }]; main: the name of the main file ("blink.kvb").
export async function compile(files, main, lines) {
  const bytes = {};
  for (const f of files) {
    const encoded = encodeFile(f.name, f.text);
    if (encoded.error) return { status: 1, console: encoded.error.text + '\n', diagnostics: [encoded.error], outputs: null };
    bytes[f.name] = encoded.bytes;
  }
  const name = main.replace(/\.kvb$/i, '');
  const args = lines ? [name, '1'] : [name];
  const started = performance.now();
  const run = await runProgram('bcompile', args, bytes);
  const ms = performance.now() - started;
  const outputs = {
    image: run.read('output.kvo'),
    info: run.read('info.kvo'),
    source: run.read('source.kvb'),
    map: run.read('debug.kvo'),
    hex: run.status === 0 ? run.read(name + '.hex') : null,
    hexName: name + '.hex',
  };
  return { status: run.status, console: run.output, diagnostics: parseDiagnostics(run.output), outputs, ms };
}
