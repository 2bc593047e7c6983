#!/usr/bin/env node
'use strict';
// Builds the benchmarks' own programs into build/bench/, each only when its source is newer than
// what was built:
//   linux-plain     the plain C program of the Linux transfer benchmark (bench/linux/plain.c)
//   floor           the minimal add-on of the same contract as corvane (bench/linux/floor.c),
//                   on the Node-API headers of node_modules and the uv.h of the Node.js that runs
//   poll-thread     the floor's contract on Node-API alone, with no libuv call: a poll thread of its
//                   own feeding a thread-safe function (bench/runtimes/poll_thread.c)
//   callgrind-zero  zero() for the JavaScript programs of the Linux benchmark: callgrind counts
//                   from there on (bench/linux/callgrind_zero.c; valgrind's header)
//   windows-plain   the plain Win32 program of the Wine transfer benchmark (bench/windows/plain.c),
//                   cross-compiled with mingw-w64 and linked statically, so that Wine needs no
//                   runtime DLL beside it
//
//   node bench/build.js [NAME...]      prints the path of each program

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..');
const OUT = path.join(ROOT, 'build', 'bench');
// uv.h of the Node.js that runs the benchmark, whose libuv the add-on is loaded into.
const NODE_INCLUDE = path.join(path.dirname(process.execPath), '..', 'include', 'node');
const WARNINGS = ['-Wall', '-Wextra', '-Werror'];

const programs = {
  'linux-plain': {
    source: path.join(__dirname, 'linux', 'plain.c'),
    output: path.join(OUT, 'plain'),
    command: (src, out) => ['cc', ['-std=gnu11', '-O2', ...WARNINGS, '-o', out, src]],
  },
  floor: {
    source: path.join(__dirname, 'linux', 'floor.c'),
    output: path.join(OUT, 'floor.node'),
    command: (src, out) => ['cc', ['-std=gnu11', '-O2', ...WARNINGS, '-fPIC', '-shared',
      '-I', path.join(ROOT, 'node_modules', 'node-api-headers', 'include'), '-I', NODE_INCLUDE, '-o', out, src]],
  },
  // The floor's contract on Node-API alone: a poll thread of its own feeding a thread-safe function.
  'poll-thread': {
    source: path.join(__dirname, 'runtimes', 'poll_thread.c'),
    output: path.join(OUT, 'poll-thread.node'),
    command: (src, out) => ['cc', ['-std=gnu11', '-O2', ...WARNINGS, '-fPIC', '-shared', '-pthread',
      '-I', path.join(ROOT, 'node_modules', 'node-api-headers', 'include'), '-o', out, src]],
  },
  'callgrind-zero': {
    source: path.join(__dirname, 'linux', 'callgrind_zero.c'),
    output: path.join(OUT, 'callgrind-zero.node'),
    command: (src, out) => ['cc', ['-std=gnu11', '-O2', ...WARNINGS, '-fPIC', '-shared',
      '-I', path.join(ROOT, 'node_modules', 'node-api-headers', 'include'), '-o', out, src]],
  },
  'windows-plain': {
    source: path.join(__dirname, 'windows', 'plain.c'),
    output: path.join(OUT, 'plain-transfer.exe'),
    command: (src, out) => ['x86_64-w64-mingw32-gcc-posix', ['-std=c11', '-O2', ...WARNINGS, '-static', '-o', out, src]],
  },
};

function mtime(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

// Returns the program's path, building it first where it is missing or older than its source.
function build(name) {
  const program = programs[name];
  if (!program) throw new Error(`unknown program ${name}; choose from ${Object.keys(programs).join(', ')}`);
  const { source, output } = program;
  if (mtime(output) >= Math.max(mtime(source), mtime(__filename))) return output;
  fs.mkdirSync(OUT, { recursive: true });
  const [compiler, args] = program.command(source, output);
  execFileSync(compiler, args, { stdio: ['ignore', 'inherit', 'inherit'] });
  return output;
}

module.exports = { build };

if (require.main === module) {
  const names = process.argv.slice(2);
  for (const name of names.length ? names : Object.keys(programs)) console.log(build(name));
}
