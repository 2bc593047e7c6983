#!/usr/bin/env node
'use strict';
// How fast write and read are inside Wine, across a null-modem COM pair, measured against a plain
// Win32 C program (bench/windows/plain.c) that does the same transfers with the same pattern: one
// thread per transfer, WriteFileEx/ReadFileEx with a completion routine and an alertable SleepEx,
// joined. Both run in the same Wine session, rounds interleaved (the machine is shared and noisy, so
// only figures of one run are compared). Not a test: it prints figures.
//
//   node bench/windows/transfer.js [--rounds 6] [--figures throughput,roundtrip,smallwrites]
//                          [--sizes 1048576,16777216] [--trips 500] [--writes 500] [--write-size 16]
//                          [--dll LABEL=PATH]...
//
// Each round runs every program once, in turn, with all figures; --trips and --writes count per
// round. Short rounds, each starting with the next program, keep the programs under like load.
//
// Figures, for each program:
//   throughput   A writes BYTES in one write while B reads in a loop, each read asking for what is
//                still due (a read under Wine never ends short while nothing follows), MB/s
//   round trip   A writes 1 byte, B reads it and writes it back, A reads it: median and p99
//   small writes A makes COUNT writes of SIZE bytes, each waited for, while B reads: writes/s
// --dll adds a build of corvane to compare (the default is corvane=build/win32/corvane.node); each
// is measured in the same rounds, so a patched copy can be set beside the current one.
//
// Inside Wine (started by the above): node bench/windows/transfer.js --inside DLL PORT_A PORT_B FIGURE...
// with the figures as the plain program takes them, printing the same JSON lines.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { spawn, execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const DEFAULT_DLL = path.join(ROOT, 'build', 'win32', 'corvane.node');
const PLAIN = 'plain';
const FIGURES = ['throughput', 'roundtrip', 'smallwrites'];
const RUN_TIMEOUT_MS = 15 * 60 * 1000;

// The byte at index i of every payload; the plain program uses the same.
const pattern = (i) => (i * 7 + (i >>> 8)) & 0xff;

function payload(length) {
  const b = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) b[i] = pattern(i);
  return b;
}

function checkPayload(received) {
  for (let i = 0; i < received.length; i++) {
    if (received[i] !== pattern(i)) throw new Error(`byte ${i} arrived as ${received[i]}, not ${pattern(i)}`);
  }
}

// ---- inside Wine: corvane's side ----

function openPort(corvane, name) {
  const options = { baudRate: 115200, dataBits: 8, parity: 'none', stopBits: 1 };
  return new Promise((resolve, reject) => {
    corvane.open(name, options, (error, fd) => (error ? reject(error) : resolve(fd)));
  });
}

function closePort(corvane, fd) {
  return new Promise((resolve, reject) => corvane.close(fd, (error) => (error ? reject(error) : resolve())));
}

// A writes `writes` pieces of `size` bytes, each waited for, while B reads all of it, each read
// asking for what is still due. Times from the first write's start to the last write's callback
// (writeMs) and to the last read's callback (allMs).
function stream(corvane, a, b, out, size, writes) {
  const total = size * writes;
  const pieces = [];
  for (let i = 0; i < writes; i++) pieces.push(out.subarray(i * size, (i + 1) * size));
  const received = Buffer.alloc(total);
  return new Promise((resolve, reject) => {
    let got = 0;
    let written = 0;
    let reads = 0;
    let open = 2;
    let writeMs = 0;
    let allMs = 0;
    const ended = () => {
      if (--open === 0) resolve({ writeMs, allMs, reads, received });
    };
    const started = performance.now();
    const readNext = () => corvane.read(b, received, got, total - got, (error, count) => {
      if (error) return reject(error);
      reads++;
      got += count;
      if (got < total) return readNext();
      allMs = performance.now() - started;
      return ended();
    });
    const writeNext = () => corvane.write(a, pieces[written], (error) => {
      if (error) return reject(error);
      if (++written < writes) return writeNext();
      writeMs = performance.now() - started;
      return ended();
    });
    readNext();
    writeNext();
  });
}

async function throughput(corvane, a, b, bytes) {
  const r = await stream(corvane, a, b, payload(bytes), bytes, 1);
  checkPayload(r.received);
  return { figure: 'throughput', bytes, ms: r.allMs, reads: r.reads };
}

async function smallWrites(corvane, a, b, writes, size) {
  const r = await stream(corvane, a, b, payload(writes * size), size, writes);
  checkPayload(r.received);
  return { figure: 'smallwrites', writes, size, ms: r.writeMs, reads: r.reads };
}

// One trip: both reads start first, then A's write; B writes back what it read as soon as its
// read calls back. The trip's time runs to A's read callback; the next trip starts once both
// writes have called back too.
function trip(corvane, a, b, buffers, value) {
  const { out, echo, back } = buffers;
  out[0] = value;
  return new Promise((resolve, reject) => {
    let open = 4;
    let ms = 0;
    const ended = () => {
      if (--open === 0) resolve(ms);
    };
    const started = performance.now();
    corvane.read(b, echo, 0, 1, (error) => {
      if (error) return reject(error);
      corvane.write(b, echo, (e) => (e ? reject(e) : ended()));
      return ended();
    });
    corvane.read(a, back, 0, 1, (error) => {
      if (error) return reject(error);
      ms = performance.now() - started;
      if (back[0] !== value) return reject(new Error(`the echo brought back ${back[0]}, not ${value}`));
      return ended();
    });
    corvane.write(a, out, (error) => (error ? reject(error) : ended()));
  });
}

async function roundTrips(corvane, a, b, trips) {
  const buffers = { out: Buffer.alloc(1), echo: Buffer.alloc(1), back: Buffer.alloc(1) };
  const samples = [];
  for (let i = 0; i < trips; i++) samples.push(await trip(corvane, a, b, buffers, i & 0xff));
  return { figure: 'roundtrip', trips, samples };
}

async function runInside([dll, portA, portB, ...figures]) {
  const corvane = require(dll);
  const a = await openPort(corvane, portA);
  const b = await openPort(corvane, portB);
  try {
    // Once unreported, as the plain program does, so that no figure pays for the first use.
    await throughput(corvane, a, b, 65536);
    await roundTrips(corvane, a, b, 20);
    for (const figure of figures) {
      const [kind, x, y] = figure.split(':');
      let result;
      if (kind === 'throughput') result = await throughput(corvane, a, b, Number(x));
      else if (kind === 'roundtrip') result = await roundTrips(corvane, a, b, Number(x));
      else if (kind === 'smallwrites') result = await smallWrites(corvane, a, b, Number(x), Number(y));
      else throw new Error(`unknown figure ${figure}`);
      console.log(JSON.stringify(result));
    }
  } finally {
    await closePort(corvane, a);
    await closePort(corvane, b);
  }
}

// ---- on the host: the rounds and the table ----

function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      rounds: { type: 'string', default: '6' },
      figures: { type: 'string', default: FIGURES.join(',') },
      sizes: { type: 'string', default: '1048576,16777216' },
      trips: { type: 'string', default: '500' },
      writes: { type: 'string', default: '500' },
      'write-size': { type: 'string', default: '16' },
      dll: { type: 'string', multiple: true, default: [] },
    },
  });
  const positive = (name, text) => {
    const n = Number(text);
    if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} needs a positive integer, not ${text}`);
    return n;
  };
  const figures = values.figures.split(',');
  for (const f of figures) if (!FIGURES.includes(f)) throw new Error(`unknown figure ${f}; choose from ${FIGURES}`);
  const dlls = values.dll.map((text) => {
    const eq = text.indexOf('=');
    if (eq < 1) throw new Error(`--dll needs LABEL=PATH, not ${text}`);
    return { label: text.slice(0, eq), file: path.resolve(text.slice(eq + 1)) };
  });
  if (dlls.length === 0) dlls.push({ label: 'corvane', file: DEFAULT_DLL });
  for (const { label, file } of dlls) {
    if (label === PLAIN) throw new Error(`the label ${PLAIN} names the plain program`);
    if (!fs.existsSync(file)) throw new Error(`${file} does not exist`);
  }
  return {
    rounds: positive('rounds', values.rounds),
    figures,
    sizes: values.sizes.split(',').map((s) => positive('sizes', s)),
    trips: positive('trips', values.trips),
    writes: positive('writes', values.writes),
    writeSize: positive('write-size', values['write-size']),
    dlls,
  };
}

function figuresOf(o) {
  const wanted = (f) => o.figures.includes(f);
  return [
    ...(wanted('throughput') ? o.sizes.map((s) => `throughput:${s}`) : []),
    ...(wanted('roundtrip') ? [`roundtrip:${o.trips}`] : []),
    ...(wanted('smallwrites') ? [`smallwrites:${o.writes}:${o.writeSize}`] : []),
  ];
}

function parseResults(text, who) {
  const lines = text.split(/\r?\n/).filter((l) => l.trim().startsWith('{'));
  const results = lines.map((l) => JSON.parse(l));
  const failed = results.find((r) => r.error);
  if (failed) throw new Error(`${who}: ${failed.error}`);
  return results;
}

// The plain program in the same Wine session and environment as node.exe; its standard output goes
// to a file, as for node.exe, and it runs in its own process group, ended whole on a time-out.
async function runExe(wine, exe, args, timeoutMs) {
  const out = path.join(wine.tmpDir, 'plain.out');
  const err = path.join(wine.tmpDir, 'plain.err');
  const fds = [fs.openSync(out, 'w'), fs.openSync(err, 'w')];
  let child;
  try {
    child = spawn('wine', [exe, ...args], { env: wine.env, stdio: ['ignore', ...fds], detached: true });
  } finally {
    fds.forEach((fd) => fs.closeSync(fd));
  }
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }, timeoutMs);
  const status = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code, signal) => resolve(signal || code));
  });
  clearTimeout(timer);
  const result = { status, timedOut, stdout: fs.readFileSync(out, 'utf8'), stderr: fs.readFileSync(err, 'utf8') };
  fs.rmSync(out, { force: true });
  fs.rmSync(err, { force: true });
  return result;
}

async function runProgram(wine, program, plainExe, figures) {
  const [a, b] = wine.pairs[0];
  const r = program.label === PLAIN
    ? await runExe(wine, plainExe, [a, b, ...figures], RUN_TIMEOUT_MS)
    : await wine.runNode([wine.winPath(__filename), '--inside', wine.winPath(program.file), a, b, ...figures],
      { cwd: ROOT, timeoutMs: RUN_TIMEOUT_MS });
  const who = program.label;
  if (r.timedOut) throw new Error(`${who} did not finish within ${RUN_TIMEOUT_MS / 1000} s`);
  const results = parseResults(r.stdout, who);
  if (r.status !== 0 || results.length !== figures.length) {
    throw new Error(`${who} ended with status ${r.status} after ${results.length} of ${figures.length} figures\n`
      + `${r.stdout}${r.stderr}`.trim());
  }
  return results;
}

// A result of the figure's shape, for the names of its measures.
function sampleResult(figure) {
  const [kind, x, y] = figure.split(':');
  if (kind === 'throughput') return { figure: kind, bytes: Number(x), ms: 1, reads: 1 };
  if (kind === 'roundtrip') return { figure: kind, trips: Number(x), samples: [1] };
  return { figure: kind, writes: Number(x), size: Number(y), ms: 1, reads: 1 };
}

const loadAverage = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

function sorted(values) {
  return [...values].sort((x, y) => x - y);
}

function median(values) {
  const s = sorted(values);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Nearest rank.
function percentile(values, p) {
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
}

// What each result gives, as rows of the table: a value, and whether more is better.
function measuresOf(result) {
  switch (result.figure) {
    case 'throughput': {
      const size = result.bytes % 1048576 === 0 ? `${result.bytes / 1048576} MiB` : `${result.bytes} B`;
      return [
        { key: `throughput ${size} (MB/s)`, value: result.bytes / 1e3 / result.ms, higher: true, target: 0.9 },
        { key: `  bytes per read, ${size}`, value: result.bytes / result.reads, higher: true, info: true },
      ];
    }
    case 'roundtrip':
      return [
        { key: 'round trip 1 B, median (ms)', value: median(result.samples), samples: result.samples, stat: median,
          higher: false, target: 1.2 },
        { key: 'round trip 1 B, p99 (ms)', value: percentile(result.samples, 99), samples: result.samples,
          stat: (v) => percentile(v, 99), higher: false },
      ];
    case 'smallwrites':
      return [{ key: `writes of ${result.size} B per second`, value: result.writes / (result.ms / 1000), higher: true }];
    default:
      throw new Error(`unknown figure ${result.figure}`);
  }
}

const fmt = (v) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(3));

function report(o, programs, rounds) {
  // rows[key] = { higher, target, stat, values: { label: [per round] }, samples: { label: [all rounds] } }
  const rows = new Map();
  rounds.forEach((round) => {
    for (const program of programs) {
      for (const result of round[program.label]) {
        for (const m of measuresOf(result)) {
          if (!rows.has(m.key)) rows.set(m.key, { ...m, values: {}, samples: {} });
          const row = rows.get(m.key);
          (row.values[program.label] ||= []).push(m.value);
          if (m.samples) (row.samples[program.label] ||= []).push(...m.samples);
        }
      }
    }
  });
  // Pooled over the rounds where a figure has samples (the round trips), else the median of the rounds.
  const valueOf = (row, label) => (row.stat ? row.stat(row.samples[label]) : median(row.values[label]));
  const others = programs.filter((p) => p.label !== PLAIN);
  const width = 5 * o.rounds;
  const header = ['figure'.padEnd(32), 'plain'.padStart(10)];
  for (const p of others) header.push(p.label.padStart(10), 'ratio'.padStart(6), 'ratio in each round'.padEnd(width));
  header.push('target');
  const trips = rows.get('round trip 1 B, median (ms)');
  console.log(`\n${o.rounds} interleaved rounds. Values: round trips over all ${trips ? trips.samples[PLAIN].length : 0} `
    + 'trips of a program, other figures the median of the rounds. Ratio: '
    + `${others.map((p) => p.label).join(', ')} to plain, the median of the ratios of the rounds.`);
  console.log(header.join(' '));
  const missed = [];
  for (const [key, row] of rows) {
    const plain = row.values[PLAIN];
    const line = [key.padEnd(32), fmt(valueOf(row, PLAIN)).padStart(10)];
    for (const p of others) {
      const ratios = row.values[p.label].map((v, r) => v / plain[r]);
      const ratio = median(ratios);
      line.push(fmt(valueOf(row, p.label)).padStart(10), ratio.toFixed(2).padStart(6),
        ratios.map((x) => x.toFixed(2)).join(' ').padEnd(width));
      if (row.target !== undefined) {
        const met = row.higher ? ratio >= row.target : ratio <= row.target;
        if (!met) missed.push(`${p.label}: ${key.trim()} at ${ratio.toFixed(2)}x`);
      }
    }
    if (row.target !== undefined) line.push(`${row.higher ? '>=' : '<='} ${row.target}x`);
    console.log(line.join(' '));
  }
  console.log(missed.length ? `\ntargets missed: ${missed.join('; ')}` : '\nall targets met');
}

async function runHost(o) {
  execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), 'win32'], { stdio: 'inherit' });
  const plainExe = require('../build').build('windows-plain');
  const { withWine } = require(path.join(ROOT, 'scripts', 'wine', 'session'));
  const figures = figuresOf(o);
  const programs = [{ label: PLAIN }, ...o.dlls];
  await withWine({ pairs: 1 }, async (wine) => {
    console.log(`Wine ${wine.wineVersion}, Node.js ${wine.nodeVersion}, pair ${wine.pairs[0].join('/')}; `
      + `figures ${figures.join(' ')}; load average ${loadAverage()}`);
    const legend = figures.flatMap((f) => measuresOf(sampleResult(f))).filter((m) => !m.info).map((m) => m.key.trim());
    console.log(`each round line: ${legend.join(', ')}`);
    const rounds = [];
    for (let r = 0; r < o.rounds; r++) {
      // Each round starts with the next program, so that none is always first after a pause.
      const order = programs.map((_, k) => programs[(k + r) % programs.length]);
      const round = {};
      for (const program of order) {
        // On a terminal, what is running now; the line of figures replaces it.
        if (process.stdout.isTTY) process.stdout.write(`round ${r + 1} of ${o.rounds}: ${program.label}...\r`);
        const started = Date.now();
        round[program.label] = await runProgram(wine, program, plainExe, figures);
        const brief = round[program.label].flatMap(measuresOf).filter((m) => !m.info)
          .map((m) => fmt(m.value)).join(' ');
        if (process.stdout.isTTY) process.stdout.write('\x1b[K');
        console.log(`round ${r + 1} of ${o.rounds} ${program.label.padEnd(10)} ${brief}  (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      }
      rounds.push(round);
    }
    report(o, programs, rounds);
    console.log(`load average ${loadAverage()}`);
  });
}

const argv = process.argv.slice(2);
const run = argv[0] === '--inside' ? async () => runInside(argv.slice(1)) : async () => runHost(parseArgs(argv));
run().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
