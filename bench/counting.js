'use strict';
// The figures of the transfer benchmarks that do not move with the load: system calls, counted by
// the kernel's tracepoints through `perf stat` (exact, and they leave the program's timing alone,
// where strace stops it at every call), and user-space instructions, counted by callgrind
// (valgrind), since this kind of machine offers no hardware counters (see hardwareCounters).
// Each is taken over two lengths of the same run, and the difference divided by the difference
// of the lengths, so that start-up and the end cancel out.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

// The calls a transfer can make, counted one by one; the rest shows as "other".
// Those after io_uring_enter are what making a thread costs (a transfer thread inside Wine).
const SYSCALLS = ['read', 'write', 'readv', 'writev', 'poll', 'ppoll', 'select', 'pselect6', 'epoll_wait',
  'epoll_pwait', 'epoll_pwait2', 'epoll_ctl', 'futex', 'ioctl', 'recvmsg', 'sendmsg', 'io_uring_enter',
  'clone', 'clone3', 'mmap', 'munmap', 'mprotect', 'madvise', 'rt_sigprocmask', 'sigaltstack', 'sched_yield'];
const EVENTS = ['raw_syscalls:sys_enter', ...SYSCALLS.map((name) => `syscalls:sys_enter_${name}`)];

const TOOLS = [
  { command: 'perf', debian: 'linux-perf', for: 'system calls (tracepoint counts)' },
  { command: 'valgrind', debian: 'valgrind', for: 'instructions (callgrind)' },
  { command: 'taskset', debian: 'util-linux', for: 'pinning to CPUs' },
];

// Stops with what to install when a tool is missing or perf cannot count tracepoints (it needs
// root or kernel.perf_event_paranoid <= -1 for them).
function checkTools() {
  const missing = TOOLS.filter((t) => spawnSync('sh', ['-c', `command -v ${t.command}`]).status !== 0);
  if (missing.length) {
    throw new Error(`the benchmark counts with ${missing.map((t) => `${t.command} (${t.for})`).join(', ')}: `
      + `install ${missing.length > 1 ? 'them' : 'it'} with apt-get install ${missing.map((t) => t.debian).join(' ')}`);
  }
  const probe = spawnSync('perf', ['stat', '-x,', '-e', 'raw_syscalls:sys_enter', 'true'], { encoding: 'utf8' });
  if (probe.status !== 0 || !/^\d+,/m.test(probe.stderr)) {
    throw new Error(`perf cannot count the system-call tracepoints here (run as root, or set `
      + `kernel.perf_event_paranoid to -1):\n${probe.stderr.trim()}`);
  }
}

// What `perf stat -e instructions:u` says of a trivial command: a count, or why there is none
// ("<not supported>" on a virtual machine without a virtual PMU).
function hardwareCounters() {
  const r = spawnSync('perf', ['stat', '-x,', '-e', 'instructions:u', 'true'], { encoding: 'utf8' });
  const line = r.stderr.split('\n').find((l) => l.includes('instructions'));
  const value = line ? line.split(',')[0] : r.stderr.trim();
  return /^\d+$/.test(value) ? { available: true, text: `${value} instructions` } : { available: false, text: value };
}

// Runs command under a counter and resolves with its exit, its standard output and error, and
// the counter's file; ends it on a time-out.
function runCounted(counter, command, args, { timeoutMs = 600000, env, stdio } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(counter[0], [...counter.slice(1), command, ...args], { env, stdio: stdio || ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout?.setEncoding('utf8').on('data', (s) => { stdout += s; });
    child.stderr?.setEncoding('utf8').on('data', (s) => { stderr += s; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.once('error', reject);
    child.once('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status: signal || status, stdout, stderr });
    });
  });
}

function scratch(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-count-'));
  return { file: path.join(dir, name), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// { total, calls: {name: n} } from the file of `perf stat -x, -e EVENTS`.
function readPerf(file) {
  const counts = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const [value, , event] = line.split(',');
    if (event && /^\d+$/.test(value)) counts[event.replace(/^(raw_)?syscalls:sys_enter_?/, '') || 'total'] = Number(value);
  }
  if (counts.total === undefined) throw new Error(`perf counted nothing:\n${fs.readFileSync(file, 'utf8')}`);
  const { total, ...calls } = counts;
  return { total, calls };
}

// The system calls of command and of every thread and process it starts: { total, calls: {name: n} }.
async function countSyscalls(command, args, options = {}) {
  const out = scratch('perf.csv');
  try {
    const r = await runCounted(['perf', 'stat', '-x,', '-o', out.file, '-e', EVENTS.join(','), '--'], command, args, options);
    if (r.status !== 0) throw new Error(`${path.basename(command)} under perf ended with ${r.status}\n${r.stderr}`.trim());
    return { ...readPerf(out.file), stdout: r.stdout };
  } finally {
    out.remove();
  }
}

// Counts the system calls of a running process and the threads it starts until stop() resolves
// with them; `attached` resolves once perf is counting. perf attaches to the threads one by one
// and gives up (ESRCH) when one ends meanwhile: then it is started again. Start it before what is
// to be counted, and take the difference of two lengths, as everywhere here.
function attachSyscalls(pid, tries = 10) {
  const out = scratch('perf.csv');
  let child;
  let exited;
  let stderr = '';
  const start = () => {
    stderr = '';
    child = spawn('perf', ['stat', '-x,', '-o', out.file, '-e', EVENTS.join(','), '-p', String(pid)],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    child.stderr.setEncoding('utf8').on('data', (s) => { stderr += s; });
    exited = new Promise((resolve) => child.once('close', () => resolve(true)));
  };
  const attached = (async () => {
    for (let attempt = 1; ; attempt++) {
      start();
      // perf says nothing once attached: still running after a while means counting.
      const early = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve(false), 200))]);
      if (!early) return;
      if (attempt >= tries) throw new Error(`perf stat -p ${pid} did not attach:\n${fs.readFileSync(out.file, 'utf8')}${stderr}`);
    }
  })();
  return {
    attached,
    async stop() {
      child.kill('SIGINT');
      await exited;
      try {
        return readPerf(out.file);
      } catch (error) {
        throw new Error(`perf stat -p ${pid}: ${error.message}\n${stderr}`.trim());
      } finally {
        out.remove();
      }
    },
  };
}

// The user-space instructions that callgrind counts for command and all its threads: `total`,
// and `main`, those of its first thread (for Node.js the JavaScript thread; the others are V8's
// compiler and collector, libuv's pool, and what they do depends on when they run).
async function countInstructions(command, args, options = {}) {
  const out = scratch('callgrind.out');
  try {
    const r = await runCounted(['valgrind', '--tool=callgrind', '--separate-threads=yes', `--callgrind-out-file=${out.file}`],
      command, args, options);
    const collected = /Collected\s*:\s*(\d+)/.exec(r.stderr);
    if (r.status !== 0 || !collected) {
      throw new Error(`${path.basename(command)} under callgrind ended with ${r.status}\n${r.stderr.slice(-2000)}`.trim());
    }
    // One file a thread, FILE-01 the first.
    const totals = /^totals:\s*(\d+)/m.exec(fs.readFileSync(`${out.file}-01`, 'utf8'));
    if (!totals) throw new Error(`callgrind wrote no totals for the first thread of ${path.basename(command)}`);
    return { total: Number(collected[1]), main: Number(totals[1]), stdout: r.stdout };
  } finally {
    out.remove();
  }
}

// The difference of two counts per unit of length: (long - short) / (longLength - shortLength),
// for the total and for each system call.
function perUnit(short, long, shortLength, longLength) {
  const span = longLength - shortLength;
  const result = { total: (long.total - short.total) / span };
  if (short.calls) {
    result.calls = {};
    for (const name of Object.keys(long.calls)) result.calls[name] = (long.calls[name] - short.calls[name]) / span;
  }
  return result;
}

// "read 2, write 2, epoll_pwait 4": the calls that come at least once in twenty units, and the rest.
function callsText({ total, calls }) {
  const shown = Object.entries(calls).filter(([, n]) => Math.abs(n) >= 0.05);
  const rest = total - shown.reduce((sum, [, n]) => sum + n, 0);
  if (Math.abs(rest) >= 0.05) shown.push(['other', rest]);
  return shown.map(([name, n]) => `${name} ${Number(n.toFixed(2))}`).join(', ');
}

// Runs the jobs, at most `width` at a time; resolves with their results in order.
async function inParallel(jobs, width) {
  const results = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(width, jobs.length)) }, worker));
  return results;
}

module.exports = {
  EVENTS, checkTools, hardwareCounters, readPerf, countSyscalls, attachSyscalls, countInstructions, perUnit, callsText,
  inParallel,
};
