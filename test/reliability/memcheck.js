#!/usr/bin/env node
'use strict';
// The sim suite under valgrind's memcheck: every test file of test/sim
// and test/shared run by node directly (node:test runs a file's tests in the
// process that loads it), leaks checked at exit. The processes that some tests
// start (to see a process exit promptly, or a crash as an exit status) run
// without valgrind: their tests give them seconds, which valgrind's start of
// Node.js alone takes. Prints one
// line "RESULT <json>" with, per file, the reports by kind, and in total:
// invalid accesses (any read, write, free or use of uninitialised memory,
// wherever it is), leaks attributable to the module (a definite, indirect or
// possible loss whose allocation stack reaches the module's binaries), leaks
// of the host alone, and how often each suppression of valgrind.supp matched.
//
//   node test/reliability/memcheck.js [--jobs N] [FILES...]
//
// Uses the simulated build (build/sim). One test is left out: "a completion
// of 0 bytes is followed by a write of the same rest" spins a transfer thread
// on purpose while JavaScript polls the simulated platform's call log, which
// grows with every spin; valgrind runs one thread at a time, the poll never
// catches up, and the log fills the machine's memory.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const MODULE_OBJECTS = /\/(corvane\.node|libcorvane_sim\.so|sim_control\.node)$/;
// A test runs when its name or a parent's matches; the root's name is <root>.
const LEFT_OUT = '^(?!a completion of 0 bytes is followed by a write of the same rest$|<root>$)';
const RSS_LIMIT_KB = 6 * 1024 * 1024;
const FILE_TIMEOUT_MS = 30 * 60 * 1000;

function suiteFiles() {
  return ['sim', 'shared'].flatMap((dir) => fs.readdirSync(path.join(ROOT, 'test', dir))
    .filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join(ROOT, 'test', dir, f)));
}

const text = (xml, tag) => {
  const m = new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`).exec(xml);
  return m ? m[1].trim() : null;
};
const all = (xml, tag) => [...xml.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))].map((m) => m[1].trim());

// One valgrind XML file: its reports, each with its kind, text and frames.
function parseReport(xml) {
  const errors = all(xml, 'error').map((error) => {
    const stack = text(error, 'stack') || '';
    const frames = all(stack, 'frame').map((frame) => ({ fn: text(frame, 'fn'), obj: text(frame, 'obj') }));
    return { kind: text(error, 'kind'), what: text(text(error, 'xwhat') || '', 'text') || text(error, 'what'), frames };
  });
  const suppressed = Object.fromEntries(all(text(xml, 'suppcounts') || '', 'pair')
    .map((pair) => [text(pair, 'name'), Number(text(pair, 'count'))]));
  const args = all(text(xml, 'argv') || '', 'arg');
  return { errors, suppressed, args, finished: /<state>FINISHED<\/state>/.test(xml.slice(-2000)) };
}

const isLeak = (kind) => kind.startsWith('Leak_');
const reachesModule = (error) => error.frames.some((f) => f.obj && MODULE_OBJECTS.test(f.obj));

// Runs one test file under valgrind; resolves with its exit and the reports
// of every process it made.
function runFile(file, dir) {
  const xmlDir = fs.mkdtempSync(path.join(dir, path.basename(file, '.test.js') + '-'));
  const args = ['--tool=memcheck', '--trace-children=no', '--leak-check=full',
    '--show-leak-kinds=definite,indirect,possible', '--errors-for-leak-kinds=definite,indirect,possible',
    '--num-callers=40', `--suppressions=${path.join(__dirname, 'valgrind.supp')}`, '--xml=yes',
    `--xml-file=${path.join(xmlDir, '%p.xml')}`, process.execPath, `--test-name-pattern=${LEFT_OUT}`, file];
  return new Promise((resolve) => {
    const log = [];
    const child = spawn('valgrind', args, { cwd: ROOT, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, CORVANE_SIM_BUILD: path.join(ROOT, 'build', 'sim') } });
    child.stdout.on('data', (d) => log.push(d));
    child.stderr.on('data', (d) => log.push(d));
    let stopped = null;
    const stop = (why) => {
      stopped = why;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    };
    // valgrind holds every byte the program ever freed for a while; a test
    // that floods it is stopped before it takes the machine.
    const watch = setInterval(() => {
      for (const pid of groupPids(child.pid)) {
        if (rssKb(pid) > RSS_LIMIT_KB) stop(`a process of the file passed ${RSS_LIMIT_KB} kB`);
      }
    }, 1000);
    const timer = setTimeout(() => stop(`still running after ${FILE_TIMEOUT_MS} ms`), FILE_TIMEOUT_MS);
    child.on('exit', (status) => {
      clearInterval(watch);
      clearTimeout(timer);
      const reports = fs.readdirSync(xmlDir).map((f) => parseReport(fs.readFileSync(path.join(xmlDir, f), 'utf8')));
      const output = Buffer.concat(log).toString();
      const passed = Number((output.match(/^# pass (\d+)$/m) || [])[1] || 0);
      const failed = Number((output.match(/^# fail (\d+)$/m) || [])[1] || 0);
      resolve({ file, status, stopped, passed, failed, reports, output });
    });
  });
}

function groupPids(pgid) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid) pids.push(Number(entry));
    } catch { /* gone */ }
  }
  return pids;
}

function rssKb(pid) {
  try {
    return Number((/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8')) || [])[1] || 0);
  } catch {
    return 0;
  }
}

function summarise(results) {
  const total = { processes: 0, invalidAccesses: 0, moduleLeaks: 0, hostLeaks: 0, suppressed: {}, files: [] };
  const findings = [];
  for (const r of results) {
    const kinds = {};
    for (const report of r.reports) {
      // A fork that execs without valgrind leaves a report of its own, empty.
      if (report.finished) total.processes += 1;
      for (const [name, count] of Object.entries(report.suppressed)) {
        total.suppressed[name] = (total.suppressed[name] || 0) + count;
      }
      for (const error of report.errors) {
        kinds[error.kind] = (kinds[error.kind] || 0) + 1;
        const frames = error.frames.slice(0, 8).map((f) => f.fn || f.obj).join(' < ');
        if (!isLeak(error.kind)) {
          total.invalidAccesses += 1;
          findings.push({ file: path.basename(r.file), kind: error.kind, what: error.what, frames });
        } else if (reachesModule(error)) {
          total.moduleLeaks += 1;
          findings.push({ file: path.basename(r.file), kind: error.kind, what: error.what, frames });
        } else {
          total.hostLeaks += 1;
        }
      }
    }
    total.files.push({ file: path.relative(ROOT, r.file), status: r.status, stopped: r.stopped, passed: r.passed,
      failed: r.failed, processes: r.reports.filter((x) => x.finished).length, reports: kinds });
  }
  return { ...total, findings: findings.slice(0, 40) };
}

async function main() {
  const argv = process.argv.slice(2);
  const jobsAt = argv.indexOf('--jobs');
  const jobs = jobsAt >= 0 ? Number(argv.splice(jobsAt, 2)[1]) : Math.max(1, Math.min(4, os.cpus().length >> 1));
  const files = argv.length ? argv.map((f) => path.resolve(f)) : suiteFiles();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-memcheck-'));
  const results = [];
  const queue = [...files];
  await Promise.all(Array.from({ length: jobs }, async () => {
    while (queue.length) {
      const file = queue.shift();
      const r = await runFile(file, dir);
      process.stderr.write(`memcheck ${path.relative(ROOT, file)}: exit ${r.status}${r.stopped ? ` (${r.stopped})` : ''}, `
        + `${r.passed} passed, ${r.failed} failed, ${r.reports.reduce((n, x) => n + x.errors.length, 0)} reports\n`);
      if (r.status !== 0) process.stderr.write(r.output.slice(-3000));
      results.push(r);
    }
  }));
  fs.rmSync(dir, { recursive: true, force: true });
  results.sort((a, b) => a.file.localeCompare(b.file));
  const summary = summarise(results);
  process.stdout.write(`RESULT ${JSON.stringify(summary)}\n`);
  const clean = summary.invalidAccesses === 0 && summary.moduleLeaks === 0
    && summary.files.every((f) => f.status === 0 && !f.stopped);
  process.exitCode = clean ? 0 : 1;
}

main();
