'use strict';
// Turns the test arguments of run-tests.js into a list of files. The Windows build of Node.js 20
// does not expand globs or folders given to `--test`, so this is done on the host.
//
// An argument is a file, a folder (searched for files named like tests, as node's runner names
// them: x.test.js, x-test.js, x_test.js, test-x.js, test.js, with .cjs and .mjs too) or a glob
// where `*` and `?` stay inside one path segment and `**` spans any number of them.

const fs = require('fs');
const path = require('path');

const TEST_NAME = /^(?:test|test-.+|.+[._-]test)\.[cm]?js$/;

function walk(dir, out) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name.startsWith('.')) continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full, out);
    else if (entry.isFile()) out.push(full);
  }
  return out;
}

function hasGlob(s) {
  return /[*?[]/.test(s);
}

function globToRegExp(glob) {
  let re = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*' && glob[i + 1] === '*') {
      // `**/` matches no segment or several; a trailing `**` anything below.
      i++;
      if (glob[i + 1] === '/') {
        i++;
        re += '(?:[^/]*/)*';
      } else {
        re += '.*';
      }
    } else if (c === '*') {
      re += '[^/]*';
    } else if (c === '?') {
      re += '[^/]';
    } else if (c === '[') {
      const end = glob.indexOf(']', i + 1);
      if (end < 0) throw new Error(`unclosed [ in ${glob}`);
      re += '[' + glob.slice(i + 1, end).replace(/^!/, '^').replace(/\\/g, '\\\\') + ']';
      i = end;
    } else {
      re += c.replace(/[.+^${}()|\\]/g, '\\$&');
    }
  }
  return new RegExp('^' + re + '$');
}

function expandGlob(pattern, cwd) {
  const absolute = path.resolve(cwd, pattern);
  const segments = absolute.split('/');
  const firstGlob = segments.findIndex(hasGlob);
  const base = segments.slice(0, firstGlob).join('/') || '/';
  if (!fs.existsSync(base)) return [];
  const re = globToRegExp(absolute);
  return walk(base, []).filter((f) => re.test(f));
}

// Returns the absolute paths of the test files, sorted and without repeats. Throws when an argument
// names nothing or finds no test, so that a typo cannot pass as an empty, green run.
function expandTestFiles(args, cwd = process.cwd()) {
  const found = new Set();
  for (const arg of args) {
    let files;
    const full = path.resolve(cwd, arg);
    if (fs.existsSync(full) && fs.statSync(full).isDirectory()) {
      files = walk(full, []).filter((f) => TEST_NAME.test(path.basename(f)));
    } else if (fs.existsSync(full)) {
      files = [full];
    } else if (hasGlob(arg)) {
      files = expandGlob(arg, cwd);
    } else {
      throw new Error(`${arg}: no such file or folder`);
    }
    if (files.length === 0) throw new Error(`${arg}: no test files there`);
    for (const f of files) found.add(f);
  }
  return [...found].sort();
}

module.exports = { expandTestFiles, globToRegExp };
