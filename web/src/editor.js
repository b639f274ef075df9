// The code editor: CodeMirror with the dialect's words from the compiler,
// breakpoints toggled on the line numbers, the stopped line marked and each
// located diagnostic marked at its word.
import { EditorState, StateField, StateEffect, RangeSet } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, gutter, GutterMarker, Decoration, highlightActiveLine, drawSelection, hoverTooltip } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { StreamLanguage, HighlightStyle, syntaxHighlighting, bracketMatching } from '@codemirror/language';
import { tags } from '@lezer/highlight';

// A stream tokenizer over the compiler's words: kinds -> token names.
function dialect(words) {
  const kindOf = new Map();
  for (const { kind, word } of words) kindOf.set(word.toLowerCase(), kind);
  const token = { statement: 'keyword', declaration: 'keyword', closer: 'keyword', part: 'keyword',
    type: 'typeName', function: 'variableName.function', constant: 'atom' };
  return StreamLanguage.define({
    name: 'kvb',
    token(stream) {
      if (stream.eatSpace()) return null;
      if (stream.match('//')) { stream.skipToEnd(); return 'lineComment'; }
      if (stream.peek() === '"') {
        stream.next();
        while (!stream.eol()) {
          if (stream.match('//', false)) break;
          if (stream.next() === '"') break;
        }
        return 'string';
      }
      if (stream.match(/^#include\b/i)) return 'meta';
      if (stream.match(/^#[a-z0-9]+/i)) return kindOf.get(stream.current().toLowerCase()) ? 'atom' : null;
      if (stream.match(/^(\d+\.?\d*([eE][+-]?\d+)?|\.\d+)/)) return 'number';
      if (stream.match(/^&[hH][0-9a-fA-F]+|^0x[0-9a-fA-F]+/)) return 'number';
      if (stream.match(/^[a-z_][a-z0-9_]*/i)) return token[kindOf.get(stream.current().toLowerCase())] || 'variableName';
      stream.next();
      return null;
    },
    languageData: { commentTokens: { line: '//' } },
  });
}

const style = HighlightStyle.define([
  { tag: tags.keyword, class: 'tok-keyword' },
  { tag: tags.typeName, class: 'tok-type' },
  { tag: tags.function(tags.variableName), class: 'tok-function' },
  { tag: tags.atom, class: 'tok-constant' },
  { tag: tags.number, class: 'tok-number' },
  { tag: tags.string, class: 'tok-string' },
  { tag: tags.lineComment, class: 'tok-comment' },
  { tag: tags.meta, class: 'tok-keyword' },
]);

// ---- breakpoints: a set of line starts, kept across edits ----
const toggleBreakpoint = StateEffect.define({ map: (pos, mapping) => mapping.mapPos(pos) });
const setBreakpointSet = StateEffect.define();
const marker = new (class extends GutterMarker { toDOM() { const s = document.createElement('span'); s.textContent = '●'; s.className = 'cm-breakpoint'; return s; } })();
const breakpointField = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(setBreakpointSet)) set = e.value;
      if (e.is(toggleBreakpoint)) {
        let on = false;
        set.between(e.value, e.value, () => { on = true; });
        set = on ? set.update({ filter: (from) => from !== e.value }) : set.update({ add: [marker.range(e.value)] });
      }
    }
    return set;
  },
});

// ---- the stopped line and the diagnostics' lines ----
const setMarks = StateEffect.define();
const marksField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) if (e.is(setMarks)) deco = e.value;
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The statement table's form and summary of the word under the pointer.
function help(words) {
  const rows = new Map(words.filter((w) => w.form).map((w) => [w.word.toLowerCase(), w]));
  return hoverTooltip((view, pos) => {
    const line = view.state.doc.lineAt(pos);
    let from = pos;
    let to = pos;
    while (from > line.from && /[a-z0-9_]/i.test(line.text[from - line.from - 1])) from--;
    while (to < line.to && /[a-z0-9_]/i.test(line.text[to - line.from])) to++;
    const row = rows.get(line.text.slice(from - line.from, to - line.from).toLowerCase());
    if (!row) return null;
    return { pos: from, end: to, above: true, create: () => {
      const dom = document.createElement('div');
      dom.className = 'cm-help';
      const form = document.createElement('code');
      form.textContent = row.form;
      dom.append(form, document.createElement('br'), row.summary);
      return { dom };
    } };
  });
}

export class CodeEditor {
  // onChange(text), onBreakpoints(lines) of the file shown.
  constructor(parent, words, { onChange, onBreakpoints, onKey }) {
    this.onBreakpoints = onBreakpoints;
    this.language = dialect(words);
    const toggleAt = (view, line) => {
      view.dispatch({ effects: toggleBreakpoint.of(line.from) });
      this.onBreakpoints(this.breakpoints());
      return true;
    };
    this.extensions = [
      lineNumbers({ domEventHandlers: { mousedown: (view, line) => toggleAt(view, line) } }),
      gutter({ class: 'cm-breakpoint-gutter', markers: (v) => v.state.field(breakpointField),
        initialSpacer: () => marker, domEventHandlers: { mousedown: (view, line) => toggleAt(view, line) } }),
      breakpointField, marksField, history(), drawSelection(), highlightActiveLine(), bracketMatching(),
      this.language, syntaxHighlighting(style), help(words),
      keymap.of([
        { key: 'Ctrl-F9', run: (view) => toggleAt(view, view.state.doc.lineAt(view.state.selection.main.head)) },
        ...(onKey || []), indentWithTab, ...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((u) => { if (u.docChanged && !this.loading) onChange(u.state.doc.toString()); }),
      EditorView.contentAttributes.of({ 'aria-label': 'Program text (Tab indents; Escape, then Tab, leaves the editor)', 'data-testid': 'editor-text' }),
    ];
    this.view = new EditorView({ parent, state: EditorState.create({ doc: '', extensions: this.extensions }) });
  }

  // Shows `text` with breakpoints on `lines` (1-based).
  show(text, lines) {
    this.loading = true;
    this.view.setState(EditorState.create({ doc: text, extensions: this.extensions }));
    this.loading = false;
    const doc = this.view.state.doc;
    const set = RangeSet.of(lines.filter((l) => l >= 1 && l <= doc.lines).sort((a, b) => a - b).map((l) => marker.range(doc.line(l).from)));
    this.view.dispatch({ effects: setBreakpointSet.of(set) });
  }

  text() { return this.view.state.doc.toString(); }

  breakpoints() {
    const lines = [];
    const doc = this.view.state.doc;
    this.view.state.field(breakpointField).between(0, doc.length, (from) => { lines.push(doc.lineAt(from).number); });
    return lines;
  }

  // current: line stopped at or 0; diagnostics: [{ line, column, length,
  // severity }], each marked from its column for its length (within the line;
  // a message at the end of a line marks its last character).
  mark(current, diagnostics) {
    const doc = this.view.state.doc;
    const ranges = [];
    for (const d of diagnostics) {
      if (!(d.line >= 1 && d.line <= doc.lines)) continue;
      const line = doc.line(d.line);
      const cls = d.severity === 'error' ? 'cm-diag-error' : 'cm-diag-warning';
      let from = Math.min(line.from + Math.max((d.column || 1) - 1, 0), line.to);
      let to = Math.min(from + Math.max(d.length || 1, 1), line.to);
      if (from === to && from > line.from) from--;
      if (from < to) ranges.push(Decoration.mark({ class: cls }).range(from, to));
      else ranges.push(Decoration.line({ class: cls }).range(line.from));
    }
    if (current >= 1 && current <= doc.lines) ranges.push(Decoration.line({ class: 'cm-current-line' }).range(doc.line(current).from));
    this.view.dispatch({ effects: setMarks.of(Decoration.set(ranges, true)) });
    if (current >= 1 && current <= doc.lines)
      this.view.dispatch({ effects: EditorView.scrollIntoView(doc.line(current).from, { y: 'center' }) });
  }

  goto(line, column) {
    const doc = this.view.state.doc;
    if (line < 1 || line > doc.lines) return;
    const l = doc.line(line);
    const pos = Math.min(l.from + Math.max(column - 1, 0), l.to);
    this.view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    this.view.focus();
  }
}
