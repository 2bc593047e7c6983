#!/usr/bin/env node
'use strict';
// How fast write and read are on Linux: corvane against a plain C program (plain.c: poll with
// non-blocking read and write), against the floor (floor.c: the least an add-on of corvane's
// contract costs, in the same Promise harness) and against pyserial (pyserial_peer.py), each on
// both ends of one socat pseudo-terminal pair. Not a test: it prints figures.
//
//   node bench/linux/transfer.js [--rounds 25] [--trips 1000] [--writes 20000]
//        [--sizes 1048576,16777216] [--count-trips 2000,10000] [--count-writes 1000,5000]
//        [--many-trips 500] [--many-rounds 5] [--module LABEL=PATH]...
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
// round trip (callgrind; a JavaScript program's from the end of its warm-up, its main thread
// apart from V8's other threads), each the difference of two lengths of the run divided by the
// difference of the lengths, so that start-up cancels out.
//
// --module adds a build of corvane's Linux module to compare (the default is
// corvane=build/linux/corvane.node); all are measured in the same rounds. poll-thread
// (bench/runtimes/poll_thread.c) is the floor's contract on Node-API alone: a poll thread of its
// own feeding a thread-safe function, which Bun and Deno can load. --runtime bun,deno (or
// --runtime node, which runs anyway; may be repeated) runs under each runtime named, in the same
// rounds, the modules, poll-thread and the layers over the first build (the floor's libuv poll
// they cannot load), labelled LABEL@RUNTIME and judged against the same program under Node.js
// (within 1.2 times); a program that cannot run there is named with its error and left out. The
// counts are of the programs under Node.js. Aims (each build):
// 8 system calls per round trip, at most 36,000 user instructions per round trip (main thread); pinned: round
// trip at most pyserial's and at most 1.15× C, throughput at least 0.9× C, 16-byte writes at least
// 0.9× C and ahead of pyserial. A missed aim is named at the end; the exit status stays 0.
//
// The layers over the first build, in the same rounds (layer_peer.js), each in a process of its
// own: the Port through readExactly and through 'data', the Web Serial API with its default
// bufferSize of 255 and with 65536; and all of them with the functions in one process, each on a
// pair of its own ("shared"). Aims against the functions of the same run: user instructions per
// round trip and per awaited write through the Port at most 1.5×; pinned, in its own process, a
// Port round trip at most 1.05× (p99 1.5×), in the shared process 1.15× (p99 2×); awaited 16-byte
// writes at least 0.95× through the Port and 0.9× through Web Serial; 1 MiB at least 0.9× through
// every layer, 0.8× through Web Serial at bufferSize 255. Then many ports (many_ports.js): 1, 16
// and 64 pairs echoing at once in one process, through the functions and the Port, CPU time per
// round trip; aim: at 64 pairs at most 1.25× the figure at 1.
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
      writes: { type: 'string', default: '20000' },
      sizes: { type: 'string', default: '1048576,16777216' },
      'count-trips': { type: 'string', default: '2000,10000' },
      'count-writes': { type: 'string', default: '1000,5000' },
      'many-trips': { type: 'string', default: '500' },
      'many-rounds': { type: 'string', default: '5' },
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
    manyTrips: whole('many-trips'), manyRounds: whole('many-rounds'),
  };
}

const o = parseOptions(process.argv.slice(2));
const counting = require('../counting');
const { chooseCpus, pinProcess, onCpu } = require('../pinning');
const { fmt } = require('../stats');
const { markdown, aim, Aims, figureCell, ratioOf } = require('../report');
const { layerCountTable, layerTimeTable, manyPorts } = require('./layers');
// The pairs of the many-ports figure, and its length.
const MANY_PORTS = [1, 16, 64];

// The Debian packages (socat, pyserial), node_modules and, unless --module names the builds, the
// Linux module, where they are missing.
require(path.join(ROOT, 'scripts', 'setup.js')).setUp(o.builtIn ? ['linux'] : []);
counting.checkTools();
for (const { file } of o.modules) if (!fs.existsSync(file)) throw new Error(`${file} does not exist`);
const { build } = require('../build');
const plain = build('linux-plain');
const floor = build('floor');
const pollThread = build('poll-thread');
build('callgrind-zero');
const { startPair } = require(path.join(ROOT, 'scripts', 'socat-pairs'));
// Debian's Python, which has Debian's python3-serial, even where another python3 comes first.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// [command, args] of each program for the pair's links and the figures; an add-on's or a layer's
// under a runtime, labelled LABEL@RUNTIME unless the runtime is Node.js.
const onRuntime = (runtime, script, args) => [RUNTIMES[runtime].bin, RUNTIMES[runtime].run(script).concat(args)];
const addon = (file, runtime = 'node') => (links, figures) => onRuntime(runtime, path.join(__dirname, 'addon_peer.js'),
  [file, ...links, ...figures]);
const layerPeer = path.join(__dirname, 'layer_peer.js');
const layerOn = (name, file, runtime = 'node') => (links, figures) => onRuntime(runtime, layerPeer, [name, file, ...links, ...figures]);
const otherRuntimes = o.runtimes.filter((runtime) => runtime !== 'node');
const underRuntimes = (label, make) => otherRuntimes.map((runtime) => ({ label: `${label}@${runtime}`, make: make(runtime) }));
const LAYERS = [['Port readExactly', 'port-exactly'], ["Port 'data'", 'port-data'], ['Web Serial', 'web'], ['Web Serial 64 KiB', 'web:65536']];
// A program that cannot run (a runtime that lacks what an add-on needs) is named and left out.
const probe = startPair();
const runs = (program) => {
  const [command, args] = program.make(probe.links, ['roundtrip:10']);
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 60000, env: { ...process.env, ...QUIET } });
  if (r.status === 0) return true;
  const why = `${r.stderr}`.split('\n').find((line) => /^(panic|error)|Fatal|fault:/i.test(line)) || r.signal || `status ${r.status}`;
  console.log(`${program.label} does not run and is left out: ${why.trim()}`);
  return false;
};
const core = [
  ...o.modules.map(({ label, file }) => ({ label, make: addon(file) })),
  { label: 'floor', make: addon(floor) },
  { label: 'poll-thread', make: addon(pollThread) },
  // Not JavaScript: their warm-up costs the same every run, so they are counted from their start.
  { label: 'C', make: (links, figures) => [plain, [...links, ...figures]], countsFromStart: true },
  { label: 'pyserial', make: (links, figures) => [python, [path.join(__dirname, 'pyserial_peer.py'), ...links, ...figures]],
    countsFromStart: true },
  // Under the other runtimes: the modules, poll-thread and the layers over the first build (the
  // floor's libuv poll they cannot load).
  ...o.modules.flatMap(({ label, file }) => underRuntimes(label, (runtime) => addon(file, runtime))),
  ...underRuntimes('poll-thread', (runtime) => addon(pollThread, runtime)),
  ...LAYERS.flatMap(([label, name]) => underRuntimes(label, (runtime) => layerOn(name, o.modules[0].file, runtime))),
].filter((program) => !program.label.includes('@') || runs(program));
probe.child.kill();
const labels = core.map((p) => p.label);
const moduleLabels = o.modules.map((m) => m.label);
// A program under another runtime is judged against itself under Node.js.
const otherRuntimeLabels = labels.filter((label) => label.includes('@'));
const nodeLabelOf = (label) => label.split('@')[0];
// The layers over the first build; `functions` is that build's own label.
const functions = moduleLabels[0];
const layerPrograms = LAYERS.map(([label, name]) => ({ label, make: layerOn(name, o.modules[0].file) }));
const layerLabels = LAYERS.map(([label]) => label);
const { SHARED } = require('./layer_peer');
const sharedLabel = (name) => `${name === 'functions' ? functions : LAYERS.find(([, n]) => n === name)[0]}, shared`;
const sharedLabels = SHARED.map(sharedLabel);
// The shared program's pairs besides the round's own: started in main().
const sharedPairs = [];
const sharedProgram = {
  label: 'shared',
  labels: sharedLabels,
  make: (links, figures) => [process.execPath, [layerPeer, 'shared', o.modules[0].file, ...links,
    ...sharedPairs.flatMap((pair) => pair.links), ...figures]],
};
const programs = [...core, ...layerPrograms, sharedProgram];
// The programs whose counts are taken, under Node.js: every one on a pair of its own.
const counted = [...core.filter((p) => !p.label.includes('@')), ...layerPrograms];
const countedLabels = counted.filter((p) => labels.includes(p.label)).map((p) => p.label);

function results(text, who) {
  return text.trim().split('\n').filter((l) => l.startsWith('{')).map((l) => {
    try {
      return JSON.parse(l);
    } catch {
      throw new Error(`${who} printed ${l}`);
    }
  });
}

// The results of one run: [label, result] for each figure (of each layer, for the shared one).
function runTimed(program, links, figures, cpu) {
  const [command, args] = onCpu(cpu, ...program.make(links, figures));
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: RUN_TIMEOUT_MS, env: { ...process.env, ...QUIET } });
  const got = r.status === 0 ? results(r.stdout, program.label) : [];
  const runLabels = program.labels || [program.label];
  if (got.length !== figures.length * runLabels.length) {
    throw new Error(`${program.label} ended with ${r.error || r.signal || r.status} after ${got.length} of `
      + `${figures.length * runLabels.length} figures\n${r.stderr}`.trim());
  }
  return got.map((result) => [result.layer ? sharedLabel(result.layer) : program.label, result]);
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
      if (cpus) for (const each of [pair, ...sharedPairs]) pinProcess(each.child.pid, pinned ? cpus.peers[0] : cpus.all);
      for (const program of order) {
        const got = runTimed(program, pair.links, timedFigures, pinned ? cpus.program : null);
        const row = got.flatMap(([label, result]) => measures(result).map(([name, value]) => [label, name, value]));
        for (const [label, name, value] of row) ((values[mode][name] ??= {})[label] ??= []).push(value);
        console.log(`round ${round + 1} of ${o.rounds}, ${mode.padEnd(8)} ${program.label.padEnd(17)} `
          + `${row.map(([, , v]) => fmt(v)).join(' ')}  (${((Date.now() - started) / 1000).toFixed(0)} s)`);
      }
    }
  }
  if (cpus) for (const each of [pair, ...sharedPairs]) pinProcess(each.child.pid, cpus.all);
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
  // instruction count does not depend on the load. A JavaScript program is counted from the end of
  // its warm-up on (the figure zero), and its first thread apart from the others: see
  // countInstructions.
  console.log(`counting instructions with callgrind: ${counted.map((p) => p.label).join(', ')}, `
    + `${o.countTrips.join(' and ')} trips, ${o.countWrites.join(' and ')} writes`);
  const kinds = [['instructions', (n) => `roundtrip:${n}`, o.countTrips], ['writeInstructions', (n) => `smallwrites:${n}:16`, o.countWrites]];
  const jobs = counted.flatMap((program) => kinds.flatMap(([, figure, lengths]) => lengths.map((length) => async () => {
    const own = startPair();
    const [command, args] = program.make(own.links, program.countsFromStart ? [figure(length)] : ['zero', figure(length)]);
    try {
      return await counting.countInstructions(command, args, { timeoutMs: 30 * 60 * 1000 });
    } finally {
      own.child.kill();
    }
  })));
  const width = Math.max(1, Math.floor(os.availableParallelism() / 2));
  const done = await counting.inParallel(jobs, width);
  counted.forEach((program, i) => {
    kinds.forEach(([key, , lengths], k) => {
      const [short, long] = [done[4 * i + 2 * k], done[4 * i + 2 * k + 1]];
      const per = (of) => counting.perUnit({ total: of(short) }, { total: of(long) }, ...lengths).total;
      counts[program.label][key] = per((c) => c.main);
      counts[program.label][`${key}Elsewhere`] = per((c) => c.total - c.main);
    });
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
    ['user instructions per round trip, main thread', (c) => c.instructions, (v) => aim(v, 36000, { atMost: true, label: '36,000' })],
    ['user instructions per 16-byte write, main thread', (c) => c.writeInstructions, null],
    ['user instructions per round trip, other threads', (c) => c.instructionsElsewhere, null],
    ['user instructions per 16-byte write, other threads', (c) => c.writeInstructionsElsewhere, null],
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
  const anyFigure = Object.values(values)[0] || {};
  const againstNode = otherRuntimeLabels.filter((l) => anyFigure[nodeLabelOf(l)]);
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
  for (let i = 1; i < SHARED.length; i++) sharedPairs.push(startPair());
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
  console.log(`\n### The layers over ${functions}: counts (the same lengths)\n`);
  console.log(layerCountTable(counts, functions, layerLabels, aims));
  for (const mode of Object.keys(values)) {
    const judged = mode === 'pinned';
    console.log(`\n### The layers, each in a process of its own: times, ${mode}\n`);
    console.log(layerTimeTable(values[mode], functions, layerLabels, { judged, shared: false }, aims));
    console.log(`\n### The layers sharing one process: times, ${mode}\n`);
    console.log(layerTimeTable(values[mode], sharedLabels[0], sharedLabels.slice(1), { judged, shared: true }, aims));
  }
  const many = [];
  for (let i = 0; i < MANY_PORTS[MANY_PORTS.length - 1]; i++) many.push(startPair());
  console.log(`\n### Many ports: pairs echoing at once in one process, unpinned (${o.manyRounds} rounds of `
    + `${o.manyTrips} round trips a pair: median (interquartile range))\n`);
  console.log(manyPorts({ file: o.modules[0].file, pairs: many, counts: MANY_PORTS, trips: o.manyTrips, rounds: o.manyRounds,
    log: (line) => console.error(line) }, aims));
  for (const each of many) each.child.kill();
  console.log(`\nAims are judged on the counts and on the pinned times. Load average ${loads()}.`);
  console.log(aims.closing());
}

main().catch((error) => {
  console.error(error.message || error);
  process.exit(1);
});
