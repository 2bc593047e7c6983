#!/usr/bin/env node
'use strict';
// Runs test files with node's test runner inside Wine, on the Windows build of Node.js, in the
// Wine bench (COM pairs, registry fixtures). Prints the runner's report and exits with its status.
//
//   node scripts/wine/run-tests.js [--timeout SECONDS] [--test-timeout SECONDS] [--reg FILE]...
//                                  [--pairs N] [--report FILE] [--tap FILE] FILES...
//
// --timeout       limit for the whole run, 600 s by default; past it every Wine process and pair
//                 is stopped and the exit status is 124
// --test-timeout  the runner's own --test-timeout, 240 s by default; node 20 applies it to each
//                 test and to each test file's process as a whole
// --reg           a .reg fixture to import into the prefix first (may be repeated)
// --pairs         number of null-modem COM pairs, 2 by default (COM5:COM6, COM7:COM8, ...)
// --report        where the report is written, build/wine-test-report.txt by default
// --tap           also write a TAP copy of the results there, for a caller to count from
// FILES           files, folders or globs; see test-files.js

const fs = require('fs');
const path = require('path');
const { withWineBench, winPath } = require('./bench');
const { expandTestFiles } = require('./test-files');

const ROOT = path.resolve(__dirname, '..', '..');
const EXIT_TIMED_OUT = 124;
const EXIT_USAGE = 2;

const USAGE = 'usage: node scripts/wine/run-tests.js [--timeout SECONDS] [--test-timeout SECONDS] '
  + '[--reg FILE]... [--pairs N] [--report FILE] [--tap FILE] FILES...';

function parseArgs(argv) {
  const o = { timeout: 600, testTimeout: 240, reg: [], pairs: 2, report: path.join(ROOT, 'build', 'wine-test-report.txt'), files: [] };
  const value = (i, name) => {
    if (i >= argv.length) throw new Error(`${name} needs a value`);
    return argv[i];
  };
  const seconds = (s, name) => {
    const n = Number(s);
    if (!(n > 0) || !Number.isFinite(n)) throw new Error(`${name} needs a positive number of seconds, not ${s}`);
    return n;
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const [name, inline] = arg.startsWith('--') && eq > 0 ? [arg.slice(0, eq), arg.slice(eq + 1)] : [arg, undefined];
    const next = () => (inline !== undefined ? inline : value(++i, name));
    switch (name) {
      case '--timeout': o.timeout = seconds(next(), name); break;
      case '--test-timeout': o.testTimeout = seconds(next(), name); break;
      case '--reg': o.reg.push(path.resolve(next())); break;
      case '--pairs': {
        const s = next();
        o.pairs = Number(s);
        if (!Number.isInteger(o.pairs) || o.pairs < 0) throw new Error(`--pairs needs a whole number, not ${s}`);
        break;
      }
      case '--report': o.report = path.resolve(next()); break;
      case '--tap': o.tap = path.resolve(next()); break;
      case '--help': case '-h': o.help = true; break;
      default:
        if (arg.startsWith('--')) throw new Error(`unknown option ${arg}`);
        o.files.push(arg);
    }
  }
  if (!o.help && o.files.length === 0) throw new Error('no test files given');
  return o;
}

function log(message) {
  process.stderr.write(`[wine] ${message}\n`);
}

async function main() {
  let o;
  try {
    o = parseArgs(process.argv.slice(2));
    if (o.help) {
      console.log(USAGE);
      return 0;
    }
    o.files = expandTestFiles(o.files);
  } catch (e) {
    console.error(`run-tests: ${e.message}\n${USAGE}`);
    return EXIT_USAGE;
  }

  const deadline = Date.now() + o.timeout * 1000;
  for (const file of [o.report, o.tap].filter(Boolean)) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.rmSync(file, { force: true });
  }

  return withWineBench({ pairs: o.pairs, reg: o.reg, log, lockTimeoutMs: o.timeout * 1000 }, async (bench) => {
    const args = [
      '--test',
      '--test-reporter=spec',
      `--test-reporter-destination=${winPath(o.report)}`,
      ...(o.tap ? ['--test-reporter=tap', `--test-reporter-destination=${winPath(o.tap)}`] : []),
      `--test-timeout=${Math.round(o.testTimeout * 1000)}`,
      // One file at a time: the files share the COM pairs, and Wine does not refuse a second open
      // of a port the way Windows does, so two files at once would read each other's bytes.
      '--test-concurrency=1',
      ...o.files.map(winPath),
    ];
    const run = await bench.runNode(args, { cwd: ROOT, timeoutMs: Math.max(deadline - Date.now(), 1) });
    const report = fs.existsSync(o.report) ? fs.readFileSync(o.report, 'utf8') : '';

    const where = `node.exe ${bench.nodeVersion}, ${bench.wineVersion}, COM pairs ${bench.env.CORVANE_PAIRS || 'none'}`;
    const count = `${o.files.length} test file${o.files.length === 1 ? '' : 's'}`;
    console.log(`# ${count} ran inside Wine, on the Windows build of Node.js (${where})`);
    process.stdout.write(report.endsWith('\n') || report === '' ? report : report + '\n');
    for (const [name, text] of [['standard output', run.stdout], ['standard error', run.stderr]]) {
      if (text.trim() !== '') console.log(`# node.exe ${name}:\n${text.trimEnd()}`);
    }

    if (run.timedOut) {
      console.log(`# TIMED OUT: the run inside Wine hit the time limit of ${o.timeout} s; its processes were `
        + 'killed, and the bench then stops the wineserver and the COM pairs');
      return EXIT_TIMED_OUT;
    }
    if (run.status === null) {
      console.log(`# node.exe was ended by ${run.signal}`);
      return 1;
    }
    if (run.status === 0 && report.trim() === '') {
      console.log('# node.exe exited 0 but wrote no report');
      return 1;
    }
    return run.status;
  });
}

main().then(
  (status) => { process.exitCode = status; },
  (e) => {
    console.error(`run-tests: ${e.message}`);
    process.exitCode = 1;
  },
);
