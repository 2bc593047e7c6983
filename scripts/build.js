#!/usr/bin/env node
// Builds the module: `node scripts/build.js [sim] [sim-asan] [win32] [linux]
// [linux-asan] [linux-arm64] [linux-arm]` (all of them when none is named).
// sim and sim-asan are the test builds on the simulated Windows platform, win32 the
// product DLL cross-compiled with mingw-w64, linux the Linux module
// (linux-asan under the sanitizers, linux-arm64 and linux-arm cross-compiled
// for arm64 and for 32-bit armv7). Each build is configured once and then
// rebuilt incrementally.
'use strict';
const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
// uv.h must come from the Node.js that runs the build: its libuv major
// version is the one the host has.
const nodeInclude = path.join(path.dirname(process.execPath), '..', 'include', 'node');

const builds = {
  sim: ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DCORVANE_UNIT_TESTS=ON'],
  'sim-asan': ['-DCMAKE_BUILD_TYPE=Debug', '-DCORVANE_SANITIZE=ON'],
  win32: ['-DCMAKE_BUILD_TYPE=Release', `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'mingw-w64.cmake')}`],
  // The Linux module: natively, under the sanitizers, and cross-built for arm64 and armv7.
  linux: ['-DCORVANE_SYSTEM=linux', '-DCMAKE_BUILD_TYPE=Release', '-DCORVANE_UNIT_TESTS=ON'],
  'linux-asan': ['-DCORVANE_SYSTEM=linux', '-DCMAKE_BUILD_TYPE=Debug', '-DCORVANE_SANITIZE=ON'],
  'linux-arm64': ['-DCORVANE_SYSTEM=linux', '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`],
  'linux-arm': ['-DCORVANE_SYSTEM=linux', '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'arm-linux-gnueabihf.cmake')}`],
};

function build(name) {
  const dir = path.join(root, 'build', name);
  // Configuring again is cheap and keeps the options of a build dir as they are meant.
  execFileSync('cmake', ['-S', root, '-B', dir, `-DNODE_INCLUDE_DIR=${nodeInclude}`, ...builds[name]],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  execFileSync('cmake', ['--build', dir, '--parallel', String(Math.min(os.availableParallelism(), 16))],
               { stdio: ['ignore', 'ignore', 'inherit'] });
}

const wanted = process.argv.slice(2);
for (const name of wanted.length ? wanted : Object.keys(builds)) {
  if (!builds[name]) {
    console.error(`unknown build "${name}"; choose from ${Object.keys(builds).join(', ')}`);
    process.exit(2);
  }
  process.stdout.write(`building ${name}\n`);
  build(name);
}
