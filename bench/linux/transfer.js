#!/usr/bin/env node
'use strict';
// How fast write and read are on Linux: corvane against a plain C program (plain.c: poll with
// non-blocking read and write) and against pyserial (pyserial_peer.py), each on both ends of the
// same socat pseudo-terminal pair, rounds interleaved so that all three see the same load. Only
// figures of one run are compared. Not a test: it prints figures.
//
//   node bench/linux/transfer.js [--rounds 5] [--trips 1000] [--writes 2000] [--binary PATH]
//
// Figures, for each program, the median over the rounds:
//   throughput   A writes 1 MiB (and 16 MiB) in one write while B reads, MB/s
//   round trip   A writes 1 byte, B reads it and writes it back, A reads it: median and p99, µs
//   small writes A makes COUNT writes of 16 bytes, each waited for, while B reads: writes/s
// Targets: corvane's throughput at least 0.9× the C program's, its round trip at most 1.3×, and
// corvane ahead of pyserial on every figure.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { ptyPair } = require('../../test/support/pty-pairs');

const ROOT = path.resolve(__dirname, '..', '..');
const { values } = util.parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    trips: { type: 'string', default: '1000' },
    writes: { type: 'string', default: '2000' },
    binary: { type: 'string', default: path.join(ROOT, 'build', 'linux', 'corvane.node') },
  },
});
const count = (name) => {
  const n = Number(values[name]);
  if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} needs a positive integer, not ${values[name]}`);
  return n;
};
const rounds = count('rounds');
const trips = count('trips');
const writes = count('writes');
const binary = path.resolve(values.binary);

// The Debian packages (pyserial), node_modules and the Linux module, where they are missing.
require(path.join(ROOT, 'scripts', 'setup.js')).setUp(['linux']);
const plain = path.join(os.tmpdir(), `corvane-bench-plain-${process.pid}`);
execFileSync('cc', ['-O2', '-o', plain, path.join(__dirname, 'plain.c')]);
process.on('exit', () => fs.rmSync(plain, { force: true }));

// Debian's Python, which has Debian's python3-serial, even where another python3 comes first.
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const { links } = ptyPair();
const programs = {
  corvane: (args) => [process.execPath, [path.join(__dirname, 'corvane_peer.js'), binary, ...links, ...args]],
  C: (args) => [plain, [...links, ...args]],
  pyserial: (args) => [python, [path.join(__dirname, 'pyserial_peer.py'), ...links, ...args]],
};
const runs = [
  ['throughput 1 MiB', ['throughput', String(1 << 20)]],
  ['throughput 16 MiB', ['throughput', String(16 << 20)]],
  ['round trip', ['roundtrip', String(trips)]],
  ['small writes', ['smallwrites', String(writes), '16']],
];

const results = {};
for (let round = 0; round < rounds; round++) {
  for (const [name, make] of Object.entries(programs)) {
    console.log(`round ${round + 1} of ${rounds}: ${name}`);
    for (const [label, args] of runs) {
      const [command, argv] = make(args);
      const run = spawnSync(command, argv, { encoding: 'utf8', timeout: 300000 });
      if (run.status !== 0) throw new Error(`${name} ${label}: ${run.stderr || run.error}`);
      const figure = JSON.parse(run.stdout.trim().split('\n').pop());
      ((results[name] ??= {})[label] ??= []).push(figure);
    }
  }
}

const median = (values) => [...values].sort((x, y) => x - y)[values.length >> 1];
const figures = {};
for (const [name, byLabel] of Object.entries(results)) {
  const f = (figures[name] = {});
  for (const size of ['1 MiB', '16 MiB']) {
    f[`throughput ${size}`] = median(byLabel[`throughput ${size}`].map((r) => r.bytes / r.seconds / 1e6));
  }
  f['round trip median'] = median(byLabel['round trip'].map((r) => r.median * 1e6));
  f['round trip p99'] = median(byLabel['round trip'].map((r) => r.p99 * 1e6));
  f['small writes'] = median(byLabel['small writes'].map((r) => r.count / r.seconds));
}

const rows = [
  ['throughput 1 MiB', 'MB/s', true], ['throughput 16 MiB', 'MB/s', true],
  ['round trip median', 'µs', false], ['round trip p99', 'µs', false], ['small writes', 'writes/s', true],
];
const fmt = (value) => (value >= 100 ? value.toFixed(0) : value.toFixed(1));
console.log(`corvane on Linux, ${rounds} rounds on one pseudo-terminal pair (medians), ${new Date().toISOString()}\n`);
console.log('| figure | corvane | C (poll) | pyserial | corvane ÷ C | target | corvane ÷ pyserial |');
console.log('|---|---|---|---|---|---|---|');
let met = true;
for (const [label, unit, higherIsBetter] of rows) {
  const [c, p, py] = ['corvane', 'C', 'pyserial'].map((name) => figures[name][label]);
  const toC = c / p;
  const target = label.startsWith('throughput') ? toC >= 0.9 : label === 'round trip median' ? toC <= 1.3 : null;
  const aheadOfPy = higherIsBetter ? c > py : c < py;
  if (target === false || !aheadOfPy) met = false;
  const targetText = target === null ? '—' : `${label.startsWith('throughput') ? '≥ 0.9' : '≤ 1.3'} ${target ? 'met' : 'MISSED'}`;
  console.log(`| ${label} (${unit}) | ${fmt(c)} | ${fmt(p)} | ${fmt(py)} | ${toC.toFixed(2)} | ${targetText} | ${(c / py).toFixed(2)}${aheadOfPy ? '' : ' (behind)'} |`);
}
console.log(met ? '\nall targets met' : '\nsome targets missed');
