// Tokenises every example program with the grammar and checks what a reader
// of the examples sees: no word marked invalid, every comment line wholly a
// comment, every line's text covered by the tokens, and each of the
// language's keywords in the examples given a keyword, type or built-in scope.
//   node test/examples.js EXAMPLES_DIR
'use strict';

const fs = require('fs');
const path = require('path');
const oniguruma = require('vscode-oniguruma');
const vsctm = require('vscode-textmate');

const here = path.join(__dirname, '..');
const examples = process.argv[2] || path.join(here, '..', '..', 'examples');
const keywordScopes = ['keyword.', 'storage.type.', 'support.function.'];

// The programs that examples/examples.txt lists (never what a compile left
// in the folder).
function programs(dir) {
  return fs.readFileSync(path.join(dir, 'examples.txt'), 'latin1').split(/\r?\n/)
    .filter((l) => l && !l.startsWith('#') && l.endsWith('.kvb'))
    .map((l) => path.join(dir, l));
}

// The keyword list of the language reference: the indented block after
// "The keywords below cannot be used as names".
function referenceKeywords() {
  const doc = fs.readFileSync(path.join(here, '..', '..', 'docs', 'language.md'), 'utf8').split('\n');
  const start = doc.findIndex((l) => l.startsWith('The keywords below cannot be used as names'));
  const words = new Set();
  let i = start + 1;
  while (i < doc.length && !doc[i].startsWith('    ')) i++;
  for (; i < doc.length && doc[i].startsWith('    '); i++) doc[i].trim().split(/\s+/).forEach((w) => words.add(w));
  if (words.size < 50) throw new Error('keyword list not found in docs/language.md');
  return words;
}

async function main() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () =>
      vsctm.parseRawGrammar(fs.readFileSync(path.join(here, 'syntaxes', 'kvb.tmLanguage.json'), 'utf8'), 'kvb.json'),
  });
  const grammar = await registry.loadGrammar('source.kvb');
  const keywords = referenceKeywords();
  const faults = [];
  const files = programs(examples);
  for (const file of files) {
    // Sources are 8-bit text with CR LF line ends.
    const lines = fs.readFileSync(file, 'latin1').split('\r\n');
    let stack = vsctm.INITIAL;
    lines.forEach((line, i) => {
      const where = `${path.relative(examples, file)}:${i + 1}`;
      const result = grammar.tokenizeLine(line, stack);
      stack = result.ruleStack;
      let covered = 0;
      for (const token of result.tokens) {
        const text = line.slice(token.startIndex, token.endIndex);
        const scopes = token.scopes.join(' ');
        if (token.startIndex !== covered) faults.push(`${where}: gap before "${text}"`);
        covered = token.endIndex;
        if (scopes.includes('invalid')) faults.push(`${where}: "${text}" marked invalid`);
        if (/^\s*\/\//.test(line) && text.trim() && !scopes.includes('comment'))
          faults.push(`${where}: "${text}" of a comment line is not a comment`);
        if (keywords.has(text.toLowerCase()) && !scopes.includes('comment') && !scopes.includes('string') &&
            !keywordScopes.some((k) => scopes.includes(k)))
          faults.push(`${where}: keyword "${text}" scoped ${scopes}`);
      }
      if (covered < line.length) faults.push(`${where}: tokens end at ${covered} of ${line.length}`);
    });
  }
  if (files.length === 0) faults.push(`no example programs in ${examples}`);
  for (const f of faults) console.error(f);
  console.log(`${files.length} example programs tokenised, ${faults.length} faults`);
  process.exit(faults.length ? 1 : 0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
