#!/usr/bin/env node
'use strict';
// How fast write and read are inside Wine, across a null-modem COM pair, measured against a plain
// Win32 C program (bench/windows/plain.c) that does the same transfers with the same pattern: one
// thread per transfer, WriteFileEx/ReadFileEx with a completion routine and an alertable SleepEx,
// joined. Both run in the same Wine session, rounds interleaved (the machine is shared and noisy, so
// only figures of one run are compared). Not a test: it prints figures.
//
//   node bench/windows/transfer.js [--rounds 25] [--figures throughput,roundtrip,smallwrites]
//        [--sizes 1048576,16777216] [--trips 500] [--writes 500] [--write-size 16]
//        [--count-trips 100,300] [--count-writes 100,300] [--dll LABEL=PATH]...
//
// Each round runs every program once, in turn, with all figures, once pinned (the program on one
// CPU, socat and the wineserver on others) and once unpinned; --trips and --writes count per
// round. Short rounds, each starting with the next program, keep the programs under like load. A
// figure is the median of the rounds, its spread their interquartile range, a ratio the median of
// the ratios within each round.
//
// Figures, for each program:
//   throughput   A writes BYTES in one write while B reads in a loop, each read asking for what is
//                still due (a read under Wine never ends short while nothing follows), MB/s
//   round trip   A writes 1 byte, B reads it and writes it back, A reads it: per round the median
//                and the 99th percentile of its trips
//   small writes A makes COUNT writes of SIZE bytes, each waited for, while B reads: writes/s
//   counts       system calls per round trip and per small write of the program (all its threads)
//                and of the wineserver, between two pauses of the program, over two lengths
// Aims, against the plain program, on the pinned times: round trip at most 1.2 times it, bulk and
// small writes at least 0.9 of it. A missed aim is named at the end; the exit status stays 0.
// --dll adds a build of corvane to compare (the default is corvane=build/win32/corvane.node); each
// is measured in the same rounds, so a patched copy can be set beside the current one.
//
// Inside Wine (started by the above): node bench/windows/transfer.js --inside DLL PORT_A PORT_B FIGURE...
// with the figures as the plain program takes them, printing the same JSON lines.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { spawn } = require('node:child_process');
const counting = require('../counting');
const { chooseCpus, pinProcess } = require('../pinning');
const { median, fmt } = require('../stats');
const { markdown, aim, Aims, figureCell, ratioOf } = require('../report');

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

// Says it is pausing, then waits until the host has made the file: the host counts the system
// calls between two pauses, so that start-up and the end are not in the count.
async function pause(file) {
  console.log(JSON.stringify({ figure: 'pause' }));
  while (!fs.existsSync(file)) await new Promise((resolve) => setTimeout(resolve, 5));
  return null;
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
      if (kind === 'pause') result = await pause(figure.slice('pause:'.length));
      else if (kind === 'throughput') result = await throughput(corvane, a, b, Number(x));
      else if (kind === 'roundtrip') result = await roundTrips(corvane, a, b, Number(x));
      else if (kind === 'smallwrites') result = await smallWrites(corvane, a, b, Number(x), Number(y));
      else throw new Error(`unknown figure ${figure}`);
      if (result) console.log(JSON.stringify(result));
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
      rounds: { type: 'string', default: '25' },
      figures: { type: 'string', default: FIGURES.join(',') },
      sizes: { type: 'string', default: '1048576,16777216' },
      trips: { type: 'string', default: '500' },
      writes: { type: 'string', default: '500' },
      'write-size': { type: 'string', default: '16' },
      'count-trips': { type: 'string', default: '100,300' },
      'count-writes': { type: 'string', default: '100,300' },
      dll: { type: 'string', multiple: true, default: [] },
    },
  });
  const positive = (name, text) => {
    const n = Number(text);
    if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} needs a positive integer, not ${text}`);
    return n;
  };
  const pair = (name) => {
    const [short, long] = values[name].split(',').map((s) => positive(name, s));
    if (!(long > short)) throw new Error(`--${name} needs two lengths, the second the larger, not ${values[name]}`);
    return [short, long];
  };
  const figures = values.figures.split(',');
  for (const f of figures) if (!FIGURES.includes(f)) throw new Error(`unknown figure ${f}; choose from ${FIGURES}`);
  const dlls = values.dll.map((text) => {
    const eq = text.indexOf('=');
    if (eq < 1) throw new Error(`--dll needs LABEL=PATH, not ${text}`);
    return { label: text.slice(0, eq), file: path.resolve(text.slice(eq + 1)) };
  });
  const builtIn = dlls.length === 0;
  if (builtIn) dlls.push({ label: 'corvane', file: DEFAULT_DLL });
  for (const { label } of dlls) if (label === PLAIN) throw new Error(`the label ${PLAIN} names the plain program`);
  if (new Set(dlls.map((d) => d.label)).size !== dlls.length) throw new Error('each --dll needs its own label');
  return {
    rounds: positive('rounds', values.rounds),
    figures,
    sizes: values.sizes.split(',').map((s) => positive('sizes', s)),
    trips: positive('trips', values.trips),
    writes: positive('writes', values.writes),
    writeSize: positive('write-size', values['write-size']),
    countTrips: pair('count-trips'),
    countWrites: pair('count-writes'),
    dlls,
    builtIn,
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

// The pids of the processes that serve the session: its socat pairs (their links are in the
// session's folder) and the prefix's wineserver.
function servingPids(wine) {
  const socat = [];
  let server = null;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmdline.startsWith('socat') && cmdline.includes(wine.tmpDir)) socat.push(Number(entry));
      if (/(^|\/)wineserver/.test(cmdline.split('\0')[0])
        && fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${wine.prefix}`)) {
        server = Number(entry);
      }
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  if (!server) throw new Error(`no wineserver runs for ${wine.prefix}`);
  return { socat, server };
}

// A program in the session's Wine, node.exe or the plain one, with its standard output in a file
// (node.exe fails with EBADF on a pipe), in its own process group so that a time-out ends it
// whole. `wrap` puts a command in front of wine (taskset, perf).
// `during(readOut, pid)`, when given, runs beside the program; its result comes back as `during`.
async function runInWine(wine, exe, args, { wrap = [], timeoutMs = RUN_TIMEOUT_MS, during } = {}) {
  const id = `${process.pid}-${++runInWine.count}`;
  const out = path.join(wine.tmpDir, `bench${id}.out`);
  const err = path.join(wine.tmpDir, `bench${id}.err`);
  const fds = [fs.openSync(out, 'w'), fs.openSync(err, 'w')];
  const argv = [...wrap, 'wine', exe, ...args];
  let child;
  try {
    child = spawn(argv[0], argv.slice(1), { cwd: ROOT, env: wine.env, stdio: ['ignore', ...fds], detached: true });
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
  let exited = false;
  const exit = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code, signal) => {
      exited = true;
      resolve(signal || code);
    });
  });
  const readOut = () => {
    if (exited) throw new Error(`${path.basename(exe)} ended early:\n${fs.readFileSync(err, 'utf8')}`.trim());
    return fs.readFileSync(out, 'utf8');
  };
  const [status, beside] = await Promise.all([exit, during ? during(readOut, child.pid) : null]);
  clearTimeout(timer);
  const result = {
    status, timedOut, stdout: fs.readFileSync(out, 'utf8'), stderr: fs.readFileSync(err, 'utf8'), during: beside,
  };
  fs.rmSync(out, { force: true });
  fs.rmSync(err, { force: true });
  return result;
}
runInWine.count = 0;

async function runProgram(wine, program, plainExe, figures, { wrap = [], during } = {}) {
  const [a, b] = wine.pairs[0];
  const r = program.label === PLAIN
    ? await runInWine(wine, plainExe, [a, b, ...figures], { wrap, during })
    : await runInWine(wine, wine.nodeExe, [wine.winPath(__filename), '--inside', wine.winPath(program.file), a, b, ...figures],
      { wrap, during });
  const who = program.label;
  if (r.timedOut) throw new Error(`${who} did not finish within ${RUN_TIMEOUT_MS / 1000} s`);
  const results = parseResults(r.stdout, who);
  if (r.status !== 0 || results.length !== figures.length) {
    throw new Error(`${who} ended with status ${r.status} after ${results.length} of ${figures.length} figures\n`
      + `${r.stdout}${r.stderr}`.trim());
  }
  return during ? r.during : results;
}

const loadAverage = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

// What each result gives, as rows of the table: [name, value].
function measuresOf(result) {
  switch (result.figure) {
    case 'throughput': {
      const size = result.bytes % 1048576 === 0 ? `${result.bytes / 1048576} MiB` : `${result.bytes / 1024} KiB`;
      return [[`throughput ${size} (MB/s)`, result.bytes / 1e3 / result.ms]];
    }
    case 'roundtrip': {
      const s = [...result.samples].sort((x, y) => x - y);
      return [['round trip, median (ms)', median(s)], ['round trip, p99 (ms)', s[Math.min(s.length - 1, Math.ceil(0.99 * s.length) - 1)]]];
    }
    case 'smallwrites':
      return [[`${result.size}-byte writes per second`, result.writes / (result.ms / 1000)]];
    default:
      throw new Error(`unknown figure ${result.figure}`);
  }
}

// The aims, each against the plain program: bulk and small writes at least 0.9 of it, the round
// trip at most 1.2 times it.
function aimOf(name, ratio) {
  if (name.startsWith('throughput') || name.endsWith('writes per second')) return aim(ratio, 0.9, { atMost: false, label: '0.9× plain' });
  if (name.startsWith('round trip, median')) return aim(ratio, 1.2, { atMost: true, label: '1.2× plain' });
  return null;
}

// System calls per round trip and per small write, of the program (all its threads) and of the
// wineserver that serves it, counted between two pauses of the program, so that Wine's start-up,
// which varies by thousands of calls from run to run, is not in the count; and over two lengths,
// the difference, so that what the pauses cost cancels out.
async function countAll(o, wine, programs, plainExe, cpus) {
  const kinds = [
    ['round trip', (n) => `roundtrip:${n}`, o.countTrips],
    [`${o.writeSize}-byte write`, (n) => `smallwrites:${n}:${o.writeSize}`, o.countWrites],
  ];
  const lines = (text) => text.split(/\r?\n/).filter((l) => l.trim().startsWith('{')).length;
  const until = async (readOut, count) => {
    while (lines(readOut()) < count) await new Promise((resolve) => setTimeout(resolve, 10));
  };
  const counts = {};
  for (const program of programs) {
    console.log(`counting system calls: ${program.label}`);
    counts[program.label] = {};
    for (const [kind, figure, lengths] of kinds) {
      const at = [];
      for (const length of lengths) {
        const go = [1, 2].map((i) => path.join(wine.tmpDir, `go-${process.pid}-${runInWine.count}-${i}`));
        const during = async (readOut, pid) => {
          await until(readOut, 1);
          const counters = [counting.attachSyscalls(pid), counting.attachSyscalls(servingPids(wine).server)];
          await Promise.all(counters.map((c) => c.attached));
          fs.writeFileSync(go[0], '');
          await until(readOut, 3);
          const [own, server] = await Promise.all(counters.map((c) => c.stop()));
          fs.writeFileSync(go[1], '');
          return { program: own, server };
        };
        const wrap = cpus ? ['taskset', '-c', String(cpus.program)] : [];
        at.push(await runProgram(wine, program, plainExe,
          [`pause:${wine.winPath(go[0])}`, figure(length), `pause:${wine.winPath(go[1])}`], { wrap, during }));
        go.forEach((f) => fs.rmSync(f, { force: true }));
      }
      counts[program.label][kind] = {
        program: counting.perUnit(at[0].program, at[1].program, ...lengths),
        server: counting.perUnit(at[0].server, at[1].server, ...lengths),
      };
    }
  }
  return { counts, kinds: kinds.map(([kind]) => kind) };
}

function countReport(o, programs, { counts, kinds }) {
  const others = programs.filter((p) => p.label !== PLAIN);
  const header = ['system calls', ...programs.map((p) => p.label), ...others.map((p) => `${p.label} ÷ ${PLAIN}`)];
  const rows = [];
  for (const kind of kinds) {
    for (const [who, pick] of [['program', (c) => c.program.total], ['wineserver', (c) => c.server.total],
      ['both', (c) => c.program.total + c.server.total]]) {
      const value = (label) => pick(counts[label][kind]);
      rows.push([`per ${kind}, ${who}`, ...programs.map((p) => fmt(value(p.label))),
        ...others.map((p) => (value(p.label) / value(PLAIN)).toFixed(2))]);
    }
  }
  const calls = programs.flatMap((p) => kinds.flatMap((kind) => [
    `- ${p.label}, per ${kind}: program ${counting.callsText(counts[p.label][kind].program)}; `
      + `wineserver ${counting.callsText(counts[p.label][kind].server)}`]));
  return `${markdown(header, rows)}\n\nSystem calls by name:\n${calls.join('\n')}`;
}

function timeReport(o, programs, values, mode, aims) {
  const others = programs.filter((p) => p.label !== PLAIN);
  const header = ['figure', ...programs.map((p) => p.label), ...others.map((p) => `${p.label} ÷ ${PLAIN}`), 'aim'];
  const rows = Object.entries(values).map(([name, byLabel]) => {
    const ratios = others.map((p) => ratioOf(byLabel[p.label], byLabel[PLAIN]));
    const entries = mode === 'pinned' ? others.map((p, i) => {
      const a = aimOf(name, ratios[i].median);
      return a && { who: p.label, what: `${name}, pinned, ÷ ${PLAIN}`, aim: a, shown: a.value.toFixed(2) };
    }).filter(Boolean) : [];
    return [name, ...programs.map((p) => figureCell(byLabel[p.label])), ...ratios.map((r) => r.cell), aims.cell(entries)];
  });
  return markdown(header, rows);
}

async function runHost(o) {
  require(path.join(ROOT, 'scripts', 'setup.js')).setUp(o.builtIn ? ['win32'] : []);
  for (const { file } of o.dlls) if (!fs.existsSync(file)) throw new Error(`${file} does not exist`);
  counting.checkTools();
  const plainExe = require('../build').build('windows-plain');
  const { withWine } = require(path.join(ROOT, 'scripts', 'wine', 'session'));
  const figures = figuresOf(o);
  const programs = [{ label: PLAIN }, ...o.dlls];
  // The program on one CPU, socat on a second, the wineserver on a third where there is one.
  const cpus = chooseCpus(3);
  await withWine({ pairs: 1 }, async (wine) => {
    const serving = servingPids(wine);
    const pin = (pinned) => {
      for (const pid of serving.socat) pinProcess(pid, pinned ? cpus.peers[0] : cpus.all);
      pinProcess(serving.server, pinned ? cpus.peers[1] : cpus.all);
    };
    console.log(`Wine transfer benchmark, ${new Date().toISOString()}: ${wine.wineVersion}, Node.js ${wine.nodeVersion}, `
      + `pair ${wine.pairs[0].join('/')}, ${o.rounds} rounds of ${figures.join(' ')}`
      + `${cpus ? `; pinned: programs on CPU ${cpus.program}, socat on ${cpus.peers[0]}, wineserver on ${cpus.peers[1]}`
        : '; one CPU: unpinned only'}; load average ${loadAverage()}`);
    for (const { label, file } of o.dlls) console.log(`${label}: ${file}`);
    if (cpus) pin(true);
    const counted = await countAll(o, wine, programs, plainExe, cpus);
    const modes = cpus ? ['pinned', 'unpinned'] : ['unpinned'];
    const values = Object.fromEntries(modes.map((m) => [m, {}]));
    const started = Date.now();
    for (let r = 0; r < o.rounds; r++) {
      // Each round starts with the next program, so that none is always first after a pause.
      const order = programs.map((_, k) => programs[(k + r) % programs.length]);
      for (const mode of r % 2 ? [...modes].reverse() : modes) {
        if (cpus) pin(mode === 'pinned');
        const wrap = mode === 'pinned' ? ['taskset', '-c', String(cpus.program)] : [];
        for (const program of order) {
          const row = (await runProgram(wine, program, plainExe, figures, { wrap })).flatMap(measuresOf);
          for (const [name, value] of row) ((values[mode][name] ??= {})[program.label] ??= []).push(value);
          console.log(`round ${r + 1} of ${o.rounds}, ${mode.padEnd(8)} ${program.label.padEnd(10)} `
            + `${row.map(([, v]) => fmt(v)).join(' ')}  (${((Date.now() - started) / 1000).toFixed(0)} s)`);
        }
      }
    }
    if (cpus) pin(false);
    const aims = new Aims();
    console.log(`\n### Counts inside Wine (${o.countTrips.join(' and ')} round trips, ${o.countWrites.join(' and ')} `
      + `writes: the difference)\n`);
    console.log(countReport(o, programs, counted));
    for (const mode of modes) {
      console.log(`\n### Times inside Wine, ${mode} (${o.rounds} rounds: median (interquartile range))\n`);
      console.log(timeReport(o, programs, values[mode], mode, aims));
    }
    console.log(`\nAims are judged on the pinned times. Load average ${loadAverage()}.`);
    console.log(aims.closing());
  });
}

const argv = process.argv.slice(2);
const run = argv[0] === '--inside' ? async () => runInside(argv.slice(1)) : async () => runHost(parseArgs(argv));
run().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
