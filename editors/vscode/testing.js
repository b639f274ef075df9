// The Test Explorer for test files (.kvt): every test file of the workspace
// with its tests (read from its text as it is typed), run through
// `btest --json` in the test file's folder. A failure is marked at its
// expectation's line; "Debug Test" starts the debugger with the launch
// configuration btest gives the failure, stopped where it first failed.
'use strict';

const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');

// ---- the tests of a test file's text ----

function withoutComment(line) {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    if (quoted && line[i] === '\\') i++;
    else if (line[i] === '"') quoted = !quoted;
    else if (!quoted && line[i] === '#') return line.slice(0, i);
  }
  return line;
}

const ESCAPES = { r: '\r', n: '\n', t: '\t', '\\': '\\', '"': '"' };

// A quoted name with its escapes resolved; undefined when it does not read.
function unquote(text) {
  if (text.length < 2 || !text.endsWith('"')) return undefined;
  let out = '';
  for (let i = 1; i < text.length - 1; i++) {
    if (text[i] === '"') return undefined;
    if (text[i] !== '\\') {
      out += text[i];
      continue;
    }
    const c = text[++i];
    if (ESCAPES[c] !== undefined) out += ESCAPES[c];
    else if (c === 'x' && /^[0-9a-fA-F]{2}$/.test(text.substr(i + 1, 2))) {
      out += String.fromCharCode(parseInt(text.substr(i + 1, 2), 16));
      i += 2;
    } else return undefined;
  }
  return out;
}

// Each `test NAME` line: the name as btest reports it and the line (from 0).
// A name that does not read, or a second one, is btest's to report.
function testsIn(text) {
  const tests = [];
  const seen = new Set();
  text.split(/\r\n|\r|\n/).forEach((raw, line) => {
    const words = /^[ \t]*(\S+)(?:[ \t]+(.*?))?[ \t]*$/.exec(withoutComment(raw));
    if (!words || words[1].toLowerCase() !== 'test' || !words[2]) return;
    const name = words[2].startsWith('"') ? unquote(words[2]) : words[2];
    if (!name || seen.has(name)) return;
    seen.add(name);
    tests.push({ name, line, length: raw.length });
  });
  return tests;
}

// ---- running btest ----

function btestPath() {
  return vscode.workspace.getConfiguration('robotBasic').get('btest.path') || 'btest';
}

// --filter takes a glob, or a word the name contains: a name with glob
// characters is escaped to match itself alone.
function filterFor(name) {
  return /[*?[]/.test(name) ? name.replace(/[\\*?[\]]/g, '\\$&') : name;
}

// Runs btest in `cwd`; resolves to {code, stdout, stderr} or {failed: Error}.
function runBtest(args, cwd, token) {
  return new Promise((resolve) => {
    let child;
    try {
      child = cp.spawn(btestPath(), args, { cwd });
    } catch (failed) {
      resolve({ failed });
      return;
    }
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', (failed) => resolve({ failed }));
    child.on('close', (code) => resolve({ code, stdout, stderr }));
    if (token) token.onCancellationRequested(() => child.kill());
  });
}

// btest's located lines ("robot.kvt:12:10: error: ...") as messages at their places.
function locatedMessages(text, uri) {
  const out = [];
  for (const line of text.split('\n')) {
    const m = /^.*?:(\d+):(\d+): (error|warning): (.*)$/.exec(line);
    if (!m) continue;
    const message = new vscode.TestMessage(`${m[3]}: ${m[4]}`);
    message.location = new vscode.Location(uri, new vscode.Position(Number(m[1]) - 1, Number(m[2]) - 1));
    out.push(message);
  }
  return out;
}

function failureText(f) {
  let text = f.expected ? `expected ${f.expected}; was ${f.actual}` : f.actual;
  if (f.time_ms !== undefined) {
    text += `\nfirst failed at ${f.time_ms.toFixed(3)} ms, in task ${f.task} at ${f.place}`;
    const log = [...(f.log_before || []), `> here, at ${f.time_ms.toFixed(3)} ms`, ...(f.log_after || [])];
    text += `\nlog:\n${log.join('\n')}`;
  }
  return text;
}

function failureMessage(f, uri) {
  const message = new vscode.TestMessage(failureText(f));
  message.location = new vscode.Location(uri, new vscode.Position(Math.max(f.line - 1, 0), Math.max(f.column - 1, 0)));
  return message;
}

// ---- the Test Explorer ----

function isTestFile(uri) {
  return /\.kvt$/i.test(uri.fsPath);
}

class Explorer {
  constructor(controller) {
    this.controller = controller;
    this.files = new Map();  // uri text -> the file's item; its tests are its children
  }

  // A test file's tests from its text (the editor's when open, else the disk's).
  update(uri, text) {
    if (!isTestFile(uri)) return;
    if (text === undefined) {
      try {
        text = fs.readFileSync(uri.fsPath, 'utf8');
      } catch {
        this.remove(uri);
        return;
      }
    }
    const key = uri.toString();
    let file = this.files.get(key);
    if (!file) {
      file = this.controller.createTestItem(key, path.basename(uri.fsPath), uri);
      this.files.set(key, file);
      this.controller.items.add(file);
    }
    file.children.replace(testsIn(text).map((t) => {
      const item = this.controller.createTestItem(`${key}#${t.name}`, t.name, uri);
      item.range = new vscode.Range(t.line, 0, t.line, t.length);
      return item;
    }));
  }

  remove(uri) {
    const key = uri.toString();
    if (!this.files.delete(key)) return;
    this.controller.items.delete(key);
  }

  async findAll() {
    const found = await vscode.workspace.findFiles('**/*.kvt');
    for (const uri of found) {
      const open = vscode.workspace.textDocuments.find((d) => d.uri.toString() === uri.toString());
      this.update(uri, open ? open.getText() : undefined);
    }
  }

  // The tests a request asks for, by their file.
  requested(request) {
    const excluded = new Set((request.exclude || []).map((i) => i.id));
    const byFile = new Map();
    const add = (file, test) => {
      if (excluded.has(test.id)) return;
      if (!byFile.has(file)) byFile.set(file, []);
      byFile.get(file).push(test);
    };
    const roots = request.include || [...this.files.values()];
    for (const item of roots) {
      if (excluded.has(item.id)) continue;
      const file = this.files.get(item.id);
      if (file) file.children.forEach((test) => add(file, test));
      else {
        const owner = this.files.get(item.id.slice(0, item.id.indexOf('#')));
        if (owner) add(owner, item);
      }
    }
    return byFile;
  }

  async run(request, token, debug) {
    const run = this.controller.createTestRun(request);
    let debugged = false;
    for (const [file, tests] of this.requested(request)) {
      if (token && token.isCancellationRequested) break;
      const launches = await this.runFile(run, file, tests, token);
      if (debug && !debugged) debugged = await this.debugFirst(launches, file.uri);
    }
    if (debug && !debugged) vscode.window.showInformationMessage('Robot BASIC: no test failed: nothing to debug.');
    run.end();
  }

  // Runs the tests of one file; returns the launch configurations of their failures.
  async runFile(run, file, tests, token) {
    const uri = file.uri;
    // btest reads the file from disk: the editor's unsaved text first.
    const open = vscode.workspace.textDocuments.find((d) => d.uri.toString() === uri.toString());
    if (open && open.isDirty) await open.save();
    tests.forEach((t) => run.started(t));
    const args = ['--json'];
    if (tests.length === 1) args.push('--filter', filterFor(tests[0].label));
    args.push(path.basename(uri.fsPath));
    const result = await runBtest(args, path.dirname(uri.fsPath), token);
    if (result.failed) {
      const why = new vscode.TestMessage(
        `cannot run ${btestPath()} (${result.failed.message}); set robotBasic.btest.path`);
      tests.forEach((t) => run.errored(t, why));
      return [];
    }
    if (result.stderr) run.appendOutput(result.stderr.replace(/\r?\n/g, '\r\n'));
    let report;
    try {
      report = result.code === 2 ? undefined : JSON.parse(result.stdout);
    } catch {
      report = undefined;
    }
    if (!report) {
      // The file does not read (its faults are located lines), or btest said why not.
      const located = locatedMessages(result.stderr, uri);
      const why = located.length ? located : [new vscode.TestMessage(result.stderr || `btest ended with status ${result.code}`)];
      tests.forEach((t) => run.errored(t, why));
      return [];
    }
    const launches = [];
    for (const t of tests) {
      const outcome = report.tests.find((o) => o.name === t.label);
      if (!outcome) run.skipped(t);
      else if (outcome.status === 'passed') run.passed(t);
      else {
        const messages = outcome.failures.map((f) => failureMessage(f, uri));
        if (outcome.status === 'failed') run.failed(t, messages);
        else {
          const why = new vscode.TestMessage(outcome.message || 'the test could not run');
          why.location = new vscode.Location(uri, t.range);
          run.errored(t, messages.length ? messages : [why]);
        }
        for (const f of outcome.failures) if (f.launch) launches.push(f.launch);
      }
    }
    return launches;
  }

  // The debugger on the first failure with a place to stop at.
  async debugFirst(launches, uri) {
    if (!launches.length) return false;
    await vscode.debug.startDebugging(vscode.workspace.getWorkspaceFolder(uri), launches[0]);
    return true;
  }
}

function registerTests(context) {
  const controller = vscode.tests.createTestController('robotBasicTests', 'Robot BASIC tests');
  const explorer = new Explorer(controller);
  controller.resolveHandler = (item) => (item ? undefined : explorer.findAll());
  controller.createRunProfile('Run Test', vscode.TestRunProfileKind.Run,
                              (request, token) => explorer.run(request, token, false), true);
  controller.createRunProfile('Debug Test', vscode.TestRunProfileKind.Debug,
                              (request, token) => explorer.run(request, token, true), true);
  const watcher = vscode.workspace.createFileSystemWatcher('**/*.kvt');
  const fromEditor = (doc) => isTestFile(doc.uri) && explorer.update(doc.uri, doc.getText());
  context.subscriptions.push(
    controller, watcher,
    watcher.onDidCreate((uri) => explorer.update(uri)),
    watcher.onDidChange((uri) => {
      if (!vscode.workspace.textDocuments.some((d) => d.uri.toString() === uri.toString())) explorer.update(uri);
    }),
    watcher.onDidDelete((uri) => explorer.remove(uri)),
    vscode.workspace.onDidOpenTextDocument(fromEditor),
    vscode.workspace.onDidChangeTextDocument((e) => fromEditor(e.document)));
  vscode.workspace.textDocuments.forEach(fromEditor);
  return explorer;
}

module.exports = { registerTests, testsIn, filterFor, Explorer };
