// The JavaScript runtimes that load the module, by name: Node.js (the one running), and Bun and
// Deno from their npm packages (devDependencies). Each says how it runs a program and how its own
// test runner runs node:test files: neither runs them as programs (Bun refuses `test()` outside
// `bun test`; `deno run` runs none and exits 0).
'use strict';
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const modules = path.join(root, 'node_modules');

// No update check, crash upload or colour: the runs are read by programs.
const QUIET = { NO_COLOR: '1', DO_NOT_TRACK: '1', DENO_NO_UPDATE_CHECK: '1', DENO_NO_PROMPT: '1' };

const RUNTIMES = {
  node: {
    bin: process.execPath,
    run: (file) => [file],
  },
  bun: {
    bin: path.join(modules, '@oven', 'bun-linux-x64', 'bin', 'bun'),
    winBin: path.join(modules, '@oven', 'bun-windows-x64', 'bin', 'bun.exe'),
    run: (file) => ['run', file],
    // A test's own `timeout` option stands; the rest get node's default of the suites.
    test: (file) => ['test', '--timeout', '60000', file],
  },
  deno: {
    bin: path.join(modules, '@deno', 'linux-x64-glibc', 'deno'),
    winBin: path.join(modules, '@deno', 'win32-x64', 'deno.exe'),
    // -A: the module is a native add-on (--allow-ffi), and it reads and writes devices, the
    // environment, the network and child processes.
    run: (file) => ['run', '-A', file],
    test: (file) => ['test', '-A', file],
  },
};

// The runtime running this process.
function currentRuntime() {
  if (process.versions.bun) return 'bun';
  if (globalThis.Deno) return 'deno';
  return 'node';
}

// A skip reason for the tests of what this runtime's Node-API does not do, false under Node.js:
// Bun and Deno call no async_hooks init for an add-on's async resource and run its callbacks
// outside the async context of the call (`list` shows both under Bun 1.4.4 and Deno 2.9.6: no
// "corvane:ListBaton", an AsyncLocalStorage store of undefined in the callback).
const withoutNativeAsyncContext = currentRuntime() !== 'node'
  && `${currentRuntime()}'s Node-API keeps no async resource or async context for an add-on's callbacks`;

// A skip reason for the tests that read a child process's standard error whole, false elsewhere:
// Bun 1.4.4 inside Wine 8.0 adds a line of its own to it in every process it starts here
// ("Internal error: directory mismatch for directory ...package.json").
const childStderrNotOwn = currentRuntime() === 'bun' && process.platform === 'win32' && process.env.WINEPREFIX !== undefined
  && 'Bun inside Wine adds "Internal error: directory mismatch" to the standard error of every process it starts';

module.exports = { RUNTIMES, QUIET, currentRuntime, withoutNativeAsyncContext, childStderrNotOwn };
