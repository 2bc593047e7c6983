#!/usr/bin/env node
'use strict';
// Builds the plain Win32 program that bench/transfer.js measures corvane against:
// build/bench/plain-transfer.exe, cross-compiled with mingw-w64 and linked statically, so that Wine
// needs no runtime DLL beside it. Rebuilds only when the source is newer than the program.
//
//   node bench/plain/build.js      prints the program's path

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const SOURCE = path.join(__dirname, 'transfer.c');
const OUTPUT = path.join(ROOT, 'build', 'bench', 'plain-transfer.exe');
const COMPILER = 'x86_64-w64-mingw32-gcc-posix';
const FLAGS = ['-std=c11', '-O2', '-Wall', '-Wextra', '-Werror', '-static'];

function mtime(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

function buildPlain() {
  if (mtime(OUTPUT) >= Math.max(mtime(SOURCE), mtime(__filename))) return OUTPUT;
  fs.mkdirSync(path.dirname(OUTPUT), { recursive: true });
  execFileSync(COMPILER, [...FLAGS, '-o', OUTPUT, SOURCE], { stdio: ['ignore', 'inherit', 'inherit'] });
  return OUTPUT;
}

module.exports = { buildPlain };

if (require.main === module) console.log(buildPlain());
