// Checks that every package a lock file pins allows a given Node version
// in its `engines` field (the lock file records each package's field), so
// that the set installs and runs on Debian 12's Node 18. Prints each package
// that does not, and exits 1 if there is one.
//   node tools/npm-engines.js NODE_VERSION package-lock.json...
// Uses the semver module that npm itself ships.
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

function loadSemver() {
  try {
    return require('semver');
  } catch (e) {
    const npmRoot = execFileSync('npm', ['root', '-g'], { encoding: 'utf8' }).trim();
    return require(path.join(npmRoot, 'npm', 'node_modules', 'semver'));
  }
}

const [version, ...locks] = process.argv.slice(2);
if (!version || locks.length === 0) {
  console.error('usage: node tools/npm-engines.js NODE_VERSION package-lock.json...');
  process.exit(2);
}
const semver = loadSemver();
let bad = 0;
for (const lock of locks) {
  const packages = JSON.parse(fs.readFileSync(lock, 'utf8')).packages || {};
  for (const [where, entry] of Object.entries(packages)) {
    const range = entry.engines && entry.engines.node;
    if (!where || !range) continue;
    if (!semver.satisfies(version, range, { includePrerelease: true })) {
      console.log(`${lock}: ${where.replace(/^.*node_modules\//, '')}@${entry.version} needs Node ${range}`);
      bad++;
    }
  }
}
console.log(bad ? `${bad} packages do not allow Node ${version}` : `every package allows Node ${version}`);
process.exit(bad ? 1 : 0);
