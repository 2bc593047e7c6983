#!/usr/bin/env node
'use strict';
// `npm pack` runs this first (prepack): builds each binary the package ships and puts it under
// prebuilds/<platform>-<arch>/corvane.node without its debug information. The build folder keeps
// the binary with its symbols, for reading crash reports against.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');

// build name -> where it ships and the strip tool of its toolchain
const PREBUILDS = {
  win32: { target: 'win32-x64', strip: 'x86_64-w64-mingw32-strip' },
  linux: { target: 'linux-x64', strip: 'strip' },
  'linux-arm64': { target: 'linux-arm64', strip: 'aarch64-linux-gnu-strip' },
  'linux-arm': { target: 'linux-arm', strip: 'arm-linux-gnueabihf-strip' },
};

execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), ...Object.keys(PREBUILDS)], { stdio: 'inherit' });
for (const [build, { target, strip }] of Object.entries(PREBUILDS)) {
  const dir = path.join(ROOT, 'prebuilds', target);
  fs.mkdirSync(dir, { recursive: true });
  const shipped = path.join(dir, 'corvane.node');
  execFileSync(strip, ['--strip-all', '-o', shipped, path.join(ROOT, 'build', build, 'corvane.node')], { stdio: 'inherit' });
  console.log(`prebuild: ${path.relative(ROOT, shipped)} (${fs.statSync(shipped).size} bytes)`);
}
