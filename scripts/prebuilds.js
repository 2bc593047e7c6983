#!/usr/bin/env node
// Builds the binaries that the package ships and puts them under prebuilds/<platform>-<arch>/:
// the Windows DLL (mingw-w64), the Linux x64 module (native) and the Linux arm64 module
// (cross-compiled). Run by `npm pack` before packing.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const shipped = { 'win32-x64': 'win32', 'linux-x64': 'linux', 'linux-arm64': 'linux-arm64' };

execFileSync(process.execPath, [path.join(__dirname, 'build.js'), ...Object.values(shipped)], { stdio: 'inherit' });
for (const [target, build] of Object.entries(shipped)) {
  const destination = path.join(root, 'prebuilds', target, 'corvane.node');
  fs.mkdirSync(path.dirname(destination), { recursive: true });
  fs.copyFileSync(path.join(root, 'build', build, 'corvane.node'), destination);
}
