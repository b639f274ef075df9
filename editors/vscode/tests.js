// The Test Explorer for .kvt test files: each file's tests listed by
// `btest --list`, run by `btest --json` in the file's folder, a failure marked
// at its expectation's line; "Debug Test" starts bsim-dap with the launch
// configuration btest gives the failure, stopped where it first failed.
'use strict';

const cp = require('child_process');
const path = require('path');
const vscode = require('vscode');

function btestPath() {
  return vscode.workspace.getConfiguration('robotBasic').get('btest.path') || 'btest';
}

// btest in `cwd`: its exit status and what it printed.
function runBtest(args, cwd) {
  return new Promise((resolve) => {
    cp.execFile(btestPath(), args, { cwd, maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) => {
      const status = !error ? 0 : typeof error.code === 'number' ? error.code : -1;
      resolve({ status, stdout, stderr, error });
    });
  });
}

// "FILE:LINE: NAME" lines of `btest --list`.
function parseList(text) {
  const tests = [];
  for (const line of text.split('\n')) {
    const m = /^(.*?):(\d+): (.*)$/.exec(line);
    if (m) tests.push({ line: Number(m[2]), name: m[3] });
  }
  return tests;
}

function messageFor(uri, failure) {
  let text = failure.expected ? `expected ${failure.expected}; was ${failure.actual}` : failure.actual;
  if (failure.time_ms !== undefined) {
    text += `\nfirst failed at ${failure.time_ms} ms`;
    if (failure.place) text += `, in task ${failure.task} at ${failure.place}`;
  }
  const lines = [...(failure.log_before || []), '> here', ...(failure.log_after || [])];
  if (lines.length > 1) text += `\n${lines.join('\n')}`;
  const message = new vscode.TestMessage(text);
  const at = new vscode.Position(Math.max(0, failure.line - 1), Math.max(0, failure.column - 1));
  message.location = new vscode.Location(uri, at);
  return message;
}

function createTests(context) {
  const controller = vscode.tests.createTestController('robotBasicTests', 'Robot BASIC tests');
  context.subscriptions.push(controller);

  // Lists the tests of one file; a file that does not parse shows as an error.
  async function refresh(uri) {
    const file = path.basename(uri.fsPath);
    let item = controller.items.get(uri.toString());
    if (!item) {
      item = controller.createTestItem(uri.toString(), file, uri);
      controller.items.add(item);
    }
    const listed = await runBtest(['--list', file], path.dirname(uri.fsPath));
    item.error = listed.status === 0 ? undefined : (listed.stderr || `${btestPath()} could not run`).trim();
    const children = parseList(listed.stdout).map((t) => {
      const child = controller.createTestItem(`${uri.toString()}\n${t.name}`, t.name, uri);
      child.range = new vscode.Range(new vscode.Position(t.line - 1, 0), new vscode.Position(t.line - 1, 0));
      return child;
    });
    item.children.replace(children);
    return item;
  }

  function forget(uri) {
    controller.items.delete(uri.toString());
  }

  async function discover() {
    const files = await vscode.workspace.findFiles('**/*.kvt', '**/node_modules/**');
    await Promise.all(files.map(refresh));
  }

  // The requested tests, by their file's item.
  function byFile(request) {
    const files = new Map();
    const add = (item) => {
      const file = item.parent || item;
      if (!files.has(file)) files.set(file, new Set());
      if (item.parent) files.get(file).add(item);
      else item.children.forEach((child) => files.get(file).add(child));
    };
    if (request.include) request.include.forEach(add);
    else controller.items.forEach(add);
    for (const excluded of request.exclude || []) for (const set of files.values()) set.delete(excluded);
    return files;
  }

  async function runHandler(debug, request, token) {
    const run = controller.createTestRun(request);
    let launch;
    for (const [file, items] of byFile(request)) {
      if (token && token.isCancellationRequested) break;
      items.forEach((item) => run.started(item));
      const result = await runBtest(['--json', path.basename(file.uri.fsPath)], path.dirname(file.uri.fsPath));
      let report;
      try {
        report = JSON.parse(result.stdout);
      } catch (e) {
        const why = new vscode.TestMessage((result.stderr || `${btestPath()} could not run`).trim());
        items.forEach((item) => run.errored(item, why));
        continue;
      }
      const byName = new Map(report.tests.map((t) => [t.name, t]));
      for (const item of items) {
        const t = byName.get(item.label);
        if (!t) run.skipped(item);
        else if (t.status === 'passed') run.passed(item);
        else {
          const messages = t.failures.map((f) => messageFor(file.uri, f));
          if (t.message && messages.length === 0) messages.push(new vscode.TestMessage(t.message));
          if (t.status === 'failed') run.failed(item, messages);
          else run.errored(item, messages);
          const first = t.failures.find((f) => f.launch);
          if (debug && !launch && first) launch = { config: first.launch, uri: file.uri };
        }
      }
    }
    run.end();
    if (launch) await vscode.debug.startDebugging(vscode.workspace.getWorkspaceFolder(launch.uri), launch.config);
  }

  controller.createRunProfile('Run', vscode.TestRunProfileKind.Run, (r, t) => runHandler(false, r, t), true);
  controller.createRunProfile('Debug', vscode.TestRunProfileKind.Debug, (r, t) => runHandler(true, r, t), true);
  controller.resolveHandler = (item) => (item ? refresh(item.uri) : discover());

  const watcher = vscode.workspace.createFileSystemWatcher('**/*.kvt');
  watcher.onDidCreate(refresh);
  watcher.onDidChange(refresh);
  watcher.onDidDelete(forget);
  context.subscriptions.push(watcher);
  return { controller, refresh, discover, run: runHandler };
}

// VS Code without the testing API (before 1.59) gets no Test Explorer.
function registerTests(context) {
  return vscode.tests ? createTests(context) : undefined;
}

module.exports = { registerTests, parseList };
