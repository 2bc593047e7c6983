#!/usr/bin/env node
'use strict';
// The long reliability run, `npm run soak`: the fuzz, soak and device-loss
// harnesses of test/reliability on the simulated build, on the simulated build under
// AddressSanitizer and UndefinedBehaviorSanitizer, and inside Wine on the
// Windows DLL, then the sim suite under valgrind's memcheck; then the same
// harnesses on the Linux module, under ASan with LeakSanitizer, and the Linux
// suite under memcheck. Prints each
// harness's figures and one table, and exits non-zero when any contract was
// broken (a fault, a double callback, a hang, a leak, memory growth past its
// bound, an invalid access).
//
//   node scripts/soak.js [--only sim,sim-asan,wine,memcheck,linux,linux-asan,linux-memcheck] [--seed N]
//                        [--calls N] [--wine-calls N] [--cycles N] [--wine-cache DIR]
//
// --seed        the fuzz and soak seed (printed; a failure replays with it)
// --calls       fuzz calls natively, 100000 by default; --wine-calls inside Wine, 10000
// --cycles      soak cycles in every build, 2000 by default
// --wine-cache  where the Wine prefix is kept (the session's default otherwise)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { sanitizerEnvironment } = require('./sanitizers');
const { setUp } = require('./setup');
const { withWine, winPath } = require('./wine/session');

const ROOT = path.resolve(__dirname, '..');
const RUN = path.join(ROOT, 'test', 'reliability', 'run.js');
const MEMCHECK = path.join(ROOT, 'test', 'reliability', 'memcheck.js');
// Inside Wine the process may not grow by more than this from the first
// thousand soak cycles to the second (a leak of 4 KiB a cycle would pass it).
const WINE_GROWTH_BOUND = 4 * 1024 * 1024;
const MIB = 1024 * 1024;

function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      only: { type: 'string', default: 'sim,sim-asan,wine,memcheck,linux,linux-asan,linux-memcheck' },
      seed: { type: 'string', default: '20240817' },
      calls: { type: 'string', default: '100000' },
      'wine-calls': { type: 'string', default: '10000' },
      cycles: { type: 'string', default: '2000' },
      'wine-cache': { type: 'string' },
    },
  });
  const count = (name) => {
    const n = Number(values[name]);
    if (!Number.isInteger(n) || n < 0) throw new Error(`--${name} needs a whole number, not ${values[name]}`);
    return n;
  };
  return {
    only: values.only.split(','),
    seed: count('seed'),
    calls: count('calls'),
    wineCalls: count('wine-calls'),
    cycles: count('cycles'),
    wineCache: values['wine-cache'] && path.resolve(values['wine-cache']),
  };
}

// The "RESULT {...}" line of a harness run, or a description of why there is none.
function resultOf(stdout, stderr, status) {
  const line = stdout.split('\n').find((l) => l.startsWith('RESULT '));
  if (line) return JSON.parse(line.slice(7));
  return { error: `no figures (exit ${status}): ${stderr.slice(-2000)}` };
}

function runHost(args, env, timeoutMs) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, args, { cwd: ROOT, env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => {
      stderr += d;
      process.stderr.write(d);
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (status, signal) => {
      clearTimeout(timer);
      const figures = resultOf(stdout, stderr, signal || status);
      resolve(signal ? { ...figures, error: `ended by ${signal} (a hang?)` } : figures);
    });
  });
}

// The Linux module's runs: the plain build, and the ASan build with LeakSanitizer on. Node.js
// itself is not built for leak checks, so the leak reports go to files (not the exit status) and
// only those whose stack reaches the module count.
function linuxEnv(build, lsanDir) {
  const env = { CORVANE_SYSTEM: 'linux', CORVANE_LINUX_BUILD: path.join(ROOT, 'build', build) };
  if (build !== 'linux-asan') return env;
  return { ...env, ...sanitizerEnvironment(), ASAN_OPTIONS: 'detect_leaks=1:abort_on_error=1',
    LSAN_OPTIONS: `exitcode=0:log_path=${path.join(lsanDir, 'lsan')}` };
}

// The leak reports of LeakSanitizer's logs in dir whose stack reaches corvane.node.
function moduleLeaksIn(dir) {
  let count = 0;
  for (const file of fs.readdirSync(dir)) {
    const text = fs.readFileSync(path.join(dir, file), 'utf8');
    for (const report of text.split(/\n(?=(?:Direct|Indirect) leak of )/).slice(1)) {
      const stack = report.split('\n\n')[0];
      if (!/corvane\.node/.test(stack)) continue;
      // The first one is shown whole: it says where to look.
      if (count === 0) process.stderr.write(`${stack}\n`);
      count += 1;
    }
  }
  return count;
}

// The three harnesses on the host, on one build: the Windows backend on the simulated platform
// (sim, sim-asan) or the Linux module (linux, linux-asan, whose leak reports are counted).
async function hostRuns(o, build, results) {
  const runs = [
    ['fuzz', ['fuzz', '--calls', String(o.calls), '--seed', String(o.seed)]],
    ['soak', ['soak', '--cycles', String(o.cycles), '--seed', String(o.seed)]],
    ['device loss', ['loss']],
  ];
  const onLinux = build.startsWith('linux');
  for (const [harness, args] of runs) {
    console.log(`\n=== ${harness}, ${build} build ===`);
    const lsanDir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'corvane-lsan-'));
    const env = onLinux ? linuxEnv(build, lsanDir)
      : { ...(build === 'sim-asan' ? sanitizerEnvironment() : {}), CORVANE_SIM_BUILD: path.join(ROOT, 'build', build) };
    const figures = await runHost([RUN, ...args], env, 30 * 60 * 1000);
    if (build === 'linux-asan') figures.moduleLeaks = moduleLeaksIn(lsanDir);
    fs.rmSync(lsanDir, { recursive: true, force: true });
    results.push({ harness, build, figures });
    printFigures(figures);
  }
}

async function wineRuns(o, results) {
  await withWine({ pairs: 2, cacheDir: o.wineCache, log: (m) => process.stderr.write(`[wine] ${m}\n`) },
    async (wine) => {
      const runWine = async (args, extra = async () => {}) => {
        const running = wine.runNode([winPath(RUN), ...args], { cwd: ROOT, timeoutMs: 30 * 60 * 1000 });
        await extra();
        const r = await running;
        if (r.stderr.trim()) process.stderr.write(`${r.stderr.trimEnd().slice(-4000)}\n`);
        const figures = resultOf(r.stdout, r.stderr, r.status);
        return r.timedOut ? { ...figures, error: 'timed out inside Wine (a hang?)' } : figures;
      };
      for (const [harness, args] of [
        ['fuzz', ['fuzz', '--calls', String(o.wineCalls), '--seed', String(o.seed)]],
        ['soak', ['soak', '--cycles', String(o.cycles), '--seed', String(o.seed)]],
      ]) {
        console.log(`\n=== ${harness}, Windows DLL inside Wine ===`);
        const figures = await runWine(args);
        results.push({ harness, build: 'wine', figures });
        printFigures(figures);
      }
      // Last, since it ends the socat of the second pair for good.
      console.log('\n=== device loss, Windows DLL inside Wine ===');
      const dir = fs.mkdtempSync(path.join(wine.tmpDir, 'loss-'));
      const figures = await runWine(['loss', '--handshake', winPath(dir)], async () => {
        const deadline = Date.now() + 120000;
        while (!fs.existsSync(path.join(dir, 'pending'))) {
          if (Date.now() > deadline) return;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        await wine.endPair(wine.pairs.length - 1);
        fs.writeFileSync(path.join(dir, 'ended'), '');
      });
      results.push({ harness: 'device loss', build: 'wine', figures });
      printFigures(figures);
    });
}

function printFigures(figures) {
  const { samples, thrown, errorTexts, ended, outcomes, ...rest } = figures;
  console.log(JSON.stringify(rest, null, 1));
  for (const [label, value] of [['thrown', thrown], ['outcomes', outcomes], ['error texts', errorTexts],
    ['ended', ended]]) {
    if (value) console.log(`${label}: ${JSON.stringify(value, null, 1)}`);
  }
  if (samples) console.log(`memory (rss MiB by cycle): ${samples.map((s) => `${s.cycles}:${(s.rss / MIB).toFixed(1)}`).join(' ')}`);
}

// Leaks: what the simulated platform still counts, and requests of the module
// the host still tracks, after the run.
function leaksOf(f) {
  let leaks = 0;
  if (f.before && f.after && f.before.counts) {
    for (const key of Object.keys(f.before.counts)) leaks += Math.abs(f.after.counts[key] - f.before.counts[key]);
  }
  if (f.after && f.after.alive) leaks += Object.values(f.after.alive).reduce((a, b) => a + b, 0);
  return leaks;
}

function memoryOf(f) {
  if (f.samples && f.samples.length > 1) {
    const at = (n) => f.samples.find((s) => s.cycles === n);
    const first = at(1000);
    const last = f.samples[f.samples.length - 1];
    if (first) return [first.rss, last.rss, `${(first.rss / MIB).toFixed(1)} -> ${(last.rss / MIB).toFixed(1)} (cycles 1000 -> ${last.cycles})`];
    return [f.samples[0].rss, last.rss, `${(f.samples[0].rss / MIB).toFixed(1)} -> ${(last.rss / MIB).toFixed(1)}`];
  }
  if (f.before && f.before.memory && f.after && f.after.memory) {
    const [b, a] = [f.before.memory.rss, f.after.memory.rss];
    return [b, a, `${(b / MIB).toFixed(1)} -> ${(a / MIB).toFixed(1)}`];
  }
  return [null, null, ''];
}

function judge({ harness, build, figures: f }) {
  const problems = [];
  if (f.error) problems.push(f.error);
  if (!f.loopEmptied && !f.files) problems.push('the event loop did not empty');
  if (f.faults) problems.push(`${f.faults} faults`);
  if (f.doubles) problems.push(`${f.doubles} double callbacks`);
  if (f.hangs) problems.push(`${f.hangs} hangs`);
  if (f.strayUncaught) problems.push(`${f.strayUncaught} stray uncaught exceptions`);
  if (leaksOf(f)) problems.push(`${leaksOf(f)} leaks`);
  if (harness !== 'memcheck' && f.moduleLeaks) problems.push(`${f.moduleLeaks} leaks attributable to the module`);
  if (harness === 'soak' && build === 'wine') {
    const [first, last] = memoryOf(f);
    if (first !== null && last - first > WINE_GROWTH_BOUND) {
      problems.push(`memory grew ${((last - first) / MIB).toFixed(1)} MiB from cycle 1000 on (bound ${WINE_GROWTH_BOUND / MIB} MiB)`);
    }
  }
  if (harness === 'memcheck') {
    if (f.invalidAccesses) problems.push(`${f.invalidAccesses} invalid accesses`);
    if (f.moduleLeaks) problems.push(`${f.moduleLeaks} leaks attributable to the module`);
    for (const file of f.files || []) if (file.status !== 0 || file.stopped) problems.push(`${file.file}: ${file.stopped || `exit ${file.status}`}`);
  }
  return problems;
}

function printTable(results) {
  const rows = [['harness', 'build', 'calls tried', 'throws', 'callbacks', 'double', 'hangs', 'leaks', 'memory MiB', 'verdict']];
  for (const r of results) {
    const f = r.figures;
    const problems = judge(r);
    if (r.harness === 'memcheck') {
      rows.push([r.harness, r.build, `${f.processes} processes`, '', '', '', '', String(f.moduleLeaks ?? ''),
        `invalid accesses ${f.invalidAccesses ?? '?'}, host leaks ${f.hostLeaks ?? '?'}`, problems.length ? problems.join('; ') : 'ok']);
      continue;
    }
    rows.push([r.harness, r.build, String(f.tried ?? ''), String(f.threw ?? ''), String(f.callbacks ?? ''),
      String(f.doubles ?? ''), String(f.hangs ?? ''), String(leaksOf(f)), memoryOf(f)[2],
      problems.length ? problems.join('; ') : 'ok']);
  }
  const widths = rows[0].map((_, i) => Math.max(...rows.map((row) => row[i].length)));
  console.log('\n=== reliability figures ===');
  for (const row of rows) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join(' | '));
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  console.log(`seed ${o.seed}; fuzz calls ${o.calls} natively, ${o.wineCalls} inside Wine; soak cycles ${o.cycles}`);
  const builds = [...new Set(o.only.flatMap((s) => ({ sim: ['sim'], 'sim-asan': ['sim-asan'], wine: ['win32'],
    memcheck: ['sim'], linux: ['linux'], 'linux-asan': ['linux-asan'], 'linux-memcheck': ['linux'] })[s] || []))];
  setUp(builds);
  const results = [];
  if (o.only.includes('sim')) await hostRuns(o, 'sim', results);
  if (o.only.includes('sim-asan')) await hostRuns(o, 'sim-asan', results);
  if (o.only.includes('wine')) await wineRuns(o, results);
  if (o.only.includes('memcheck')) {
    console.log('\n=== memcheck, sim suite ===');
    const figures = await runHost([MEMCHECK], {}, 3 * 60 * 60 * 1000);
    results.push({ harness: 'memcheck', build: 'sim', figures });
    console.log(JSON.stringify(figures, null, 1));
  }
  if (o.only.includes('linux')) await hostRuns(o, 'linux', results);
  if (o.only.includes('linux-asan')) await hostRuns(o, 'linux-asan', results);
  if (o.only.includes('linux-memcheck')) {
    console.log('\n=== memcheck, Linux suite ===');
    const files = fs.readdirSync(path.join(ROOT, 'test', 'linux')).filter((f) => f.endsWith('.test.js')).sort()
      .map((f) => path.join(ROOT, 'test', 'linux', f));
    const figures = await runHost([MEMCHECK, ...files], { CORVANE_SYSTEM: 'linux' }, 3 * 60 * 60 * 1000);
    results.push({ harness: 'memcheck', build: 'linux', figures });
    console.log(JSON.stringify(figures, null, 1));
  }
  printTable(results);
  const failed = results.filter((r) => judge(r).length > 0);
  console.log(failed.length ? `\n${failed.length} runs broke the contract` : '\nevery run kept the contract');
  process.exitCode = failed.length ? 1 : 0;
}

main().catch((error) => {
  console.error(error.stack);
  process.exitCode = 1;
});
