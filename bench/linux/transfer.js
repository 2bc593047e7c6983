#!/usr/bin/env node
'use strict';
// How fast write and read are on Linux: corvane against a plain C program (plain.c: poll with
// non-blocking read and write), against the floor (floor.c: the least an add-on of corvane's
// contract costs, in the same Promise harness) and against pyserial (pyserial_peer.py), each on
// both ends of one socat pseudo-terminal pair. Not a test: it prints figures.
//
//   node bench/linux/transfer.js [--rounds 25] [--trips 1000] [--writes 2000]
//        [--sizes 1048576,16777216] [--count-trips 2000,10000] [--count-writes 1000,5000]
//        [--module LABEL=PATH]...
//
// Times, in interleaved rounds (each round runs every program in turn, starting with the next
// one, once pinned and once unpinned), so that all see the same load; only figures of one run are
// compared. A figure is the median of the rounds, its spread the interquartile range of the
// rounds, a ratio the median of the ratios within each round:
//   throughput    A writes BYTES in one write while B reads, MB/s
//   round trip    A writes 1 byte, B reads it and writes it back, A reads it; per round the median
//                 and the 99th percentile of its trips, µs
//   16-byte writes  A makes COUNT writes of 16 bytes, each waited for, while B reads: writes/s
// Pinned: the program on one CPU, socat on another (taskset). Unpinned: wherever the kernel puts
// them; on this kind of virtual machine a wake-up on another CPU is what makes round trips move.
//
// Counts, which do not move with the load: system calls per round trip and per 16-byte write
// (tracepoint counts of the program and its threads, perf stat), user-space instructions per
// round trip (callgrind), each the difference of two lengths of the run divided by the difference
// of the lengths, so that start-up cancels out.
//
// --module adds a build of corvane's Linux module to compare (the default is
// corvane=build/linux/corvane.node); all are measured in the same rounds. --runtime (node, bun,
// deno; node by default, and may be repeated) runs the add-on programs under each runtime named,
// in the same rounds: the modules, and poll-thread (bench/runtimes/poll_thread.c: the floor's
// contract on Node-API alone, with a poll thread of its own feeding a thread-safe function, which
// Bun and Deno can load; the floor's libuv poll they cannot). Another runtime's programs are
// labelled LABEL@RUNTIME; a program that cannot run there is named with its error and left out.
// The counts are of the programs under Node.js. Aims (each build):
// 8 system calls per round trip, at most 55,000 user instructions per round trip; pinned: round
// trip at most pyserial's and at most 1.15× C, throughput at least 0.9× C, 16-byte writes at least
// 0.9× C and ahead of pyserial. A missed aim is named at the end; the exit status stays 0.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const RUN_TIMEOUT_MS = 5 * 60 * 1000;
const OTHERS = ['floor', 'poll-thread', 'C', 'pyserial'];
const { RUNTIMES, QUIET } = require(path.join(ROOT, 'test', 'support', 'runtimes'));

function parseOptions(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      rounds: { type: 'string', default: '25' },
      trips: { type: 'string', default: '1000' },
      writes: { type: 'string', default: '2000' },
      sizes: { type: 'string', default: '1048576,16777216' },
      'count-trips': { type: 'string', default: '2000,10000' },
      'count-writes': { type: 'string', default: '1000,5000' },
      module: { type: 'string', multiple: true, default: [] },
      runtime: { type: 'string', multiple: true, default: ['node'] },
    },
  });
  const whole = (name, text = values[name]) => {
    const n = Number(text);
    if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} needs positive integers, not ${text}`);
    return n;
  };
  const list = (name) => values[name].split(',').map((text) => whole(name, text));
  const pair = (name) => {
    const [short, long] = list(name);
    if (!(long > short)) throw new Error(`--${name} needs two lengths, the second the larger, not ${values[name]}`);
    return [short, long];
  };
  const modules = values.module.map((text) => {
    const eq = text.indexOf('=');
    if (eq < 1) throw new Error(`--module needs LABEL=PATH, not ${text}`);
    return { label: text.slice(0, eq), file: path.resolve(text.slice(eq + 1)) };
  });
  if (modules.length === 0) modules.push({ label: 'corvane', file: path.join(ROOT, 'build', 'linux', 'corvane.node') });
  for (const { label } of modules) {
    if (OTHERS.includes(label)) throw new Error(`the label ${label} names one of the programs compared`);
  }
  if (new Set(modules.map((m) => m.label)).size !== modules.length) throw new Error('each --module needs its own label');
  const runtimes = [...new Set(values.runtime.flatMap((text) => text.split(',')))];
  for (const name of runtimes) if (!RUNTIMES[name]) throw new Error(`--runtime is one of ${Object.keys(RUNTIMES).join(', ')}, not ${name}`);
  return {
    runtimes,
    rounds: whole('rounds'), trips: whole('trips'), writes: whole('writes'), sizes: list('sizes'),
    countTrips: pair('count-trips'), countWrites: pair('count-writes'), modules, builtIn: values.module.length === 0,
  };
}

const o = parseOptions(process.argv.slice(2));
const counting = require('../counting');
const { chooseCpus, pinProcess, onCpu } = require('../pinning');
const { fmt } = require('../stats');
const { markdown, aim, Aims, figureCell, ratioOf } = require('../report');

// The Debian packages (socat, pyserial), node_modules and, unless --module names the builds, the
// Linux module, where they are missing.
require(path.join(ROOT, 'scripts', 'setup.js')).setUp(o.builtIn ? ['linux'] : []);
counting.checkTools();
for (const { file } of o.modules) if (!fs.existsSync(file)) throw new Error(`${file} does not exist`);
const { build } = require('../build');
const plain = build('linux-plain');
const floor = build('floor');
const pollThread = build('poll-thread');
const { startPair } = require(path.join(ROOT, 'scripts', 'socat-pairs'));
// Debian's Python, which has Debian's python3-serial, even where another python3 comes first.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// [command, args] of each program for the pair's links and the figures; an add-on's under a
// runtime, labelled LABEL@RUNTIME unless the runtime is Node.js.
const addon = (file, runtime = 'node') => (links, figures) => [RUNTIMES[runtime].bin,
  RUNTIMES[runtime].run(path.join(__dirname, 'addon_peer.js')).concat(file, ...links, ...figures)];
const underRuntimes = (label, file) => o.runtimes.map((runtime) => ({
  label: runtime === 'node' ? label : `${label}@${runtime}`, runtime, make: addon(file, runtime),
}));
const candidates = [
  ...o.modules.flatMap(({ label, file }) => underRuntimes(label, file)),
  { label: 'floor', make: addon(floor) },
  ...underRuntimes('poll-thread', pollThread),
  { label: 'C', make: (links, figures) => [plain, [...links, ...figures]] },
  { label: 'pyserial', make: (links, figures) => [python, [path.join(__dirname, 'pyserial_peer.py'), ...links, ...figures]] },
];
// A program that cannot run (a runtime that lacks what an add-on needs) is named and left out.
const probe = startPair();
const programs = candidates.filter((program) => {
  const [command, args] = program.make(probe.links, ['roundtrip:10']);
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 60000, env: { ...process.env, ...QUIET } });
  if (r.status === 0) return true;
  const why = `${r.stderr}`.split('\n').find((line) => /^(panic|error)|Fatal|fault:/i.test(line)) || r.signal || `status ${r.status}`;
  console.log(`${program.label} does not run and is left out: ${why.trim()}`);
  return false;
});
probe.child.kill();
const labels = programs.map((p) => p.label);
// The builds of the module under Node.js, judged against C and pyserial; the programs under another
// runtime, judged against the same program under Node.js.
const moduleLabels = o.modules.map((m) => m.label).filter((label) => labels.includes(label));
const otherRuntimeLabels = labels.filter((label) => label.includes('@'));
const nodeLabelOf = (label) => label.split('@')[0];
// The counts are of the programs under Node.js.
const counted = programs.filter((p) => !p.label.includes('@'));
const countedLabels = counted.map((p) => p.label);

function results(text, who) {
  return text.trim().split('\n').filter((l) => l.startsWith('{')).map((l) => {
    try {
      return JSON.parse(l);
    } catch {
      throw new Error(`${who} printed ${l}`);
    }
  });
}

function runTimed(program, links, figures, cpu) {
  const [command, args] = onCpu(cpu, ...program.make(links, figures));
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: RUN_TIMEOUT_MS, env: { ...process.env, ...QUIET } });
  const got = r.status === 0 ? results(r.stdout, program.label) : [];
  if (got.length !== figures.length) {
    throw new Error(`${program.label} ended with ${r.error || r.signal || r.status} after ${got.length} of `
      + `${figures.length} figures\n${r.stderr}`.trim());
  }
  return got;
}

// ---- times ----

const timedFigures = [...o.sizes.map((s) => `throughput:${s}`), `roundtrip:${o.trips}`, `smallwrites:${o.writes}:16`];
const sizeName = (bytes) => (bytes % 1048576 === 0 ? `${bytes / 1048576} MiB` : `${bytes} B`);
// The rows of a run's results: [name, value].
function measures(result) {
  if (result.figure === 'throughput') return [[`throughput ${sizeName(result.bytes)} (MB/s)`, result.bytes / result.seconds / 1e6]];
  if (result.figure === 'roundtrip') {
    return [['round trip, median (µs)', result.median * 1e6], ['round trip, p99 (µs)', result.p99 * 1e6]];
  }
  return [['16-byte writes per second', result.count / result.seconds]];
}

function timeRounds(pair, cpus) {
  const modes = cpus ? ['pinned', 'unpinned'] : ['unpinned'];
  // values[mode][row][label] = one value per round
  const values = Object.fromEntries(modes.map((m) => [m, {}]));
  const started = Date.now();
  for (let round = 0; round < o.rounds; round++) {
    const order = programs.map((_, k) => programs[(k + round) % programs.length]);
    for (const mode of round % 2 ? [...modes].reverse() : modes) {
      const pinned = mode === 'pinned';
      if (cpus) pinProcess(pair.child.pid, pinned ? cpus.peers[0] : cpus.all);
      for (const program of order) {
        const got = runTimed(program, pair.links, timedFigures, pinned ? cpus.program : null);
        const row = got.flatMap(measures);
        for (const [name, value] of row) ((values[mode][name] ??= {})[program.label] ??= []).push(value);
        console.log(`round ${round + 1} of ${o.rounds}, ${mode.padEnd(8)} ${program.label.padEnd(10)} `
          + `${row.map(([, v]) => fmt(v)).join(' ')}  (${((Date.now() - started) / 1000).toFixed(0)} s)`);
      }
    }
  }
  if (cpus) pinProcess(pair.child.pid, cpus.all);
  return values;
}

// ---- counts ----

async function countAll(pair, cpus) {
  const cpu = cpus ? cpus.program : null;
  if (cpus) pinProcess(pair.child.pid, cpus.peers[0]);
  const syscalls = async (program, figure, lengths) => {
    // Three times each length, the median: a call or two can fall either way of a race.
    const per = [];
    for (let repeat = 0; repeat < 3; repeat++) {
      const at = [];
      for (const length of lengths) {
        const [command, args] = onCpu(cpu, ...program.make(pair.links, [figure(length)]));
        at.push(await counting.countSyscalls(command, args, { timeoutMs: RUN_TIMEOUT_MS }));
      }
      per.push(counting.perUnit(at[0], at[1], lengths[0], lengths[1]));
    }
    per.sort((x, y) => x.total - y.total);
    return per[1];
  };
  const counts = {};
  for (const program of counted) {
    console.log(`counting system calls: ${program.label}`);
    counts[program.label] = {
      trip: await syscalls(program, (n) => `roundtrip:${n}`, o.countTrips),
      write: await syscalls(program, (n) => `smallwrites:${n}:16`, o.countWrites),
    };
  }
  if (cpus) pinProcess(pair.child.pid, cpus.all);
  // Callgrind runs a program some fifty times slower, each on its own pair, side by side: an
  // instruction count does not depend on the load.
  console.log(`counting instructions with callgrind: ${countedLabels.join(', ')}, ${o.countTrips.join(' and ')} trips`);
  const jobs = counted.flatMap((program) => o.countTrips.map((trips) => async () => {
    const own = startPair();
    const [command, args] = program.make(own.links, [`roundtrip:${trips}`]);
    try {
      return await counting.countInstructions(command, args, { timeoutMs: 30 * 60 * 1000 });
    } finally {
      own.child.kill();
    }
  }));
  const width = Math.max(1, Math.floor(os.availableParallelism() / 2));
  const done = await counting.inParallel(jobs, width);
  counted.forEach((program, i) => {
    counts[program.label].instructions = counting.perUnit(done[2 * i], done[2 * i + 1], ...o.countTrips).total;
  });
  return counts;
}

// ---- the tables ----

function countTable(counts, aims) {
  const rows = [
    // Whole calls: the few that V8 and libuv make now and then (mprotect, madvise, a futex)
    // come to a tenth of a call a trip or so and are no transfer's.
    ['system calls per round trip', (c) => c.trip.total, (v) => aim(Math.round(v), 8, { atMost: true, label: '8 (whole calls)' })],
    ['system calls per 16-byte write', (c) => c.write.total, null],
    ['user instructions per round trip', (c) => c.instructions, (v) => aim(v, 55000, { atMost: true, label: '55,000' })],
  ];
  const header = ['count', ...countedLabels, ...moduleLabels.flatMap((m) => [`${m} ÷ C`, `${m} ÷ floor`]), 'aim'];
  const lines = rows.map(([name, get, aimOf]) => [
    name, ...countedLabels.map((l) => fmt(get(counts[l]))), ...moduleLabels.flatMap((m) => ['C', 'floor'].map((to) => (get(counts[m]) / get(counts[to])).toFixed(2))),
    aims.cell(aimOf ? moduleLabels.map((m) => ({ who: m, what: name, aim: aimOf(get(counts[m])) })) : []),
  ]);
  const calls = countedLabels.flatMap((l) => [
    `- ${l}, per round trip: ${counting.callsText(counts[l].trip)}`,
    `- ${l}, per 16-byte write: ${counting.callsText(counts[l].write)}`,
  ]);
  return `${markdown(header, lines)}\n\nSystem calls by name:\n${calls.join('\n')}`;
}

function timeTable(values, mode, aims) {
  const judged = mode === 'pinned';
  const againstNode = otherRuntimeLabels.filter((l) => labels.includes(nodeLabelOf(l)));
  const threadToFloor = labels.includes('poll-thread') && labels.includes('floor');
  const header = ['figure', ...labels, ...[...moduleLabels, 'floor'].map((m) => `${m} ÷ C`),
    ...moduleLabels.map((m) => `${m} ÷ pyserial`), ...(threadToFloor ? ['poll-thread ÷ floor'] : []),
    ...againstNode.map((l) => `${l} ÷ ${nodeLabelOf(l)}`), 'aim'];
  const lines = Object.entries(values).map(([name, byLabel]) => {
    const toC = Object.fromEntries([...moduleLabels, 'floor'].map((m) => [m, ratioOf(byLabel[m], byLabel.C)]));
    const toPy = Object.fromEntries(moduleLabels.map((m) => [m, ratioOf(byLabel[m], byLabel.pyserial)]));
    const toNode = Object.fromEntries(againstNode.map((l) => [l, ratioOf(byLabel[l], byLabel[nodeLabelOf(l)])]));
    const extra = [...(threadToFloor ? [ratioOf(byLabel['poll-thread'], byLabel.floor)] : []), ...Object.values(toNode)];
    const entries = [];
    // Another runtime within 1.2 times Node.js: as slow at most, as fast at least 1 / 1.2.
    if (judged && !name.includes('p99')) {
      for (const l of againstNode) {
        const slower = name.startsWith('round trip');
        entries.push({ who: l, what: `${name}, pinned, ÷ ${nodeLabelOf(l)}`,
          aim: aim(toNode[l].median, slower ? 1.2 : 1 / 1.2, { atMost: slower, label: slower ? '1.2×' : '1 / 1.2×' }) });
      }
    }
    if (judged) {
      for (const m of moduleLabels) {
        const what = `${name}, pinned, ÷`;
        if (name.startsWith('throughput')) {
          entries.push({ who: m, what: `${what} C`, aim: aim(toC[m].median, 0.9, { atMost: false, label: '0.9× C' }) });
        } else if (name === 'round trip, median (µs)') {
          entries.push({ who: m, what: `${what} C`, aim: aim(toC[m].median, 1.15, { atMost: true, label: '1.15× C' }) });
          entries.push({ who: m, what: `${what} pyserial`, aim: aim(toPy[m].median, 1, { atMost: true, label: 'pyserial' }) });
        } else if (name === '16-byte writes per second') {
          entries.push({ who: m, what: `${what} C`, aim: aim(toC[m].median, 0.9, { atMost: false, label: '0.9× C' }) });
          entries.push({ who: m, what: `${what} pyserial`,
            aim: aim(toPy[m].median, 1, { atMost: false, strictly: true, label: 'pyserial' }) });
        }
      }
    }
    for (const e of entries) e.shown = e.aim.value.toFixed(2);
    return [name, ...labels.map((l) => figureCell(byLabel[l])), ...Object.values(toC).map((r) => r.cell),
      ...Object.values(toPy).map((r) => r.cell), ...extra.map((r) => r.cell), aims.cell(entries)];
  });
  return markdown(header, lines);
}

async function main() {
  const cpus = chooseCpus();
  const hardware = counting.hardwareCounters();
  const pair = startPair();
  const loads = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');
  console.log(`Linux transfer benchmark, ${new Date().toISOString()}: Node.js ${process.version}, `
    + `${o.rounds} rounds, ${o.trips} trips and ${o.writes} 16-byte writes a round, ${os.availableParallelism()} CPUs`
    + `${cpus ? `, pinned: programs on CPU ${cpus.program}, socat on CPU ${cpus.peers[0]}` : ', one CPU: unpinned only'}; `
    + `load average ${loads()}`);
  for (const { label, file } of o.modules) console.log(`${label}: ${file}`);
  console.log(`each round line: ${timedFigures.join(' ')} as ${[...new Set(timedFigures.flatMap((f) => {
    const [kind, x] = f.split(':');
    return measures(kind === 'throughput' ? { figure: kind, bytes: Number(x), seconds: 1 }
      : kind === 'roundtrip' ? { figure: kind, median: 1, p99: 1 } : { figure: kind, count: 1, seconds: 1 }).map(([n]) => n);
  }))].join(', ')}`);
  const counts = await countAll(pair, cpus);
  const values = timeRounds(pair, cpus);

  const aims = new Aims();
  console.log(`\n### Counts (${o.countTrips.join(' and ')} round trips, ${o.countWrites.join(' and ')} writes: the difference)\n`);
  console.log(countTable(counts, aims));
  console.log(`\nHardware counters: \`perf stat -e instructions:u true\` gives ${hardware.text}`
    + `${hardware.available ? '' : ': instructions are counted with callgrind'}.`);
  for (const mode of Object.keys(values)) {
    console.log(`\n### Times, ${mode} (${o.rounds} rounds: median (interquartile range))\n`);
    console.log(timeTable(values[mode], mode, aims));
  }
  console.log(`\nAims are judged on the counts and on the pinned times. Load average ${loads()}.`);
  console.log(aims.closing());
}

main().catch((error) => {
  console.error(error.message || error);
  process.exit(1);
});
