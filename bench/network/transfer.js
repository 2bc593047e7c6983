#!/usr/bin/env node
'use strict';
// How fast remote ports are, through Debian's ser2net to an echoing device (socat's pty, with
// cat behind it): corvane's rfc2217:// and tcp:// ports, pyserial's rfc2217 client, and a plain
// TCP socket with TCP_NODELAY on ser2net's raw port (plain_socket.c), which is the floor that
// ser2net itself sets; and for reference Node's own socket on the raw port (node_socket.js), which
// tells what Node costs from what corvane adds. Rounds interleaved (each runs every program once,
// starting with the next one), so that all see the same load; only figures of one run are
// compared. Not a test: it prints figures.
//
//   node bench/network/transfer.js [--rounds 5] [--trips 1000] [--bytes 1048576] [--binary PATH]
//
// Figures, for each program, the median over the rounds with their spread (bench/stats.js):
//   round trip   1 byte written, its echo read: median and p99 of a round, ms
//   throughput   BYTES written while their echo is read, MB/s
// Aims, on the ratios taken within each round: corvane's RFC 2217 round trip at most 1.2× the
// plain socket's and no slower than pyserial's; its throughput at least 0.8× the plain socket's.
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { markdown, aim, Aims, figureCell, ratioOf } = require('../report');

const ROOT = path.resolve(__dirname, '..', '..');
const { values } = util.parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    trips: { type: 'string', default: '1000' },
    bytes: { type: 'string', default: String(1 << 20) },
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
const bytes = count('bytes');
const binary = path.resolve(values.binary);

// ser2net, pyserial, node_modules and the Linux module, where they are missing.
require(path.join(ROOT, 'scripts', 'setup.js')).setUp(['linux']);
const { freePort, untilListening } = require(path.join(ROOT, 'test', 'network', 'support', 'network.js'));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-network-'));
const plain = path.join(dir, 'plain_socket');
execFileSync('cc', ['-O2', '-o', plain, path.join(__dirname, 'plain_socket.c')]);
const children = [];
process.on('exit', () => {
  // ser2net first: once its pty's other end is gone it spins and ignores SIGTERM.
  for (const child of children) child.kill('SIGKILL');
  fs.rmSync(dir, { recursive: true, force: true });
});

async function main() {
  // The device: a pty whose other side is cat, which sends back what it reads.
  const device = path.join(dir, 'device');
  const echo = spawn('socat', [`pty,raw,echo=0,link=${device}`, 'EXEC:cat'], { stdio: 'ignore' });
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(device)) {
    if (Date.now() > deadline) throw new Error('socat made no pty');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const [rfcPort, rawPort] = [await freePort(), await freePort()];
  const connection = (name, accepter) => `connection: &${name}\n    accepter: ${accepter}\n    enable: on\n`
    + `    options:\n      kickolduser: true\n    connector: serialdev,${device},9600n81,local\n`;
  const config = path.join(dir, 'ser2net.yaml');
  fs.writeFileSync(config, `%YAML 1.1\n---\n${connection('rfc', `telnet(rfc2217),tcp,127.0.0.1,${rfcPort}`)}`
    + connection('raw', `tcp,127.0.0.1,${rawPort}`));
  const ser2net = spawn('ser2net', ['-n', '-u', '-c', config, '-P', path.join(dir, 'ser2net.pid')], { stdio: 'ignore' });
  children.push(ser2net, echo);
  await untilListening([rfcPort, rawPort]);

  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const rfc = `rfc2217://127.0.0.1:${rfcPort}`;
  const programs = {
    'corvane rfc2217://': (args) => [process.execPath, [path.join(__dirname, 'corvane_peer.js'), binary, rfc, ...args]],
    'corvane tcp://': (args) => [process.execPath, [path.join(__dirname, 'corvane_peer.js'), binary, `tcp://127.0.0.1:${rawPort}`, ...args]],
    // ser2net does not answer SET-CONTROL on a pty, which pyserial's client waits for otherwise.
    'pyserial rfc2217': (args) => [python, [path.join(__dirname, 'pyserial_peer.py'), `${rfc}?ign_set_control`, ...args]],
    'plain socket (raw)': (args) => [plain, ['127.0.0.1', String(rawPort), ...args]],
    // What Node's own socket costs, for reference: no target.
    'node socket (raw)': (args) => [process.execPath, [path.join(__dirname, 'node_socket.js'), '127.0.0.1', String(rawPort), ...args]],
  };
  const runs = [['round trip', ['roundtrip', String(trips)]], ['throughput', ['throughput', String(bytes)]]];

  const names = Object.keys(programs);
  // values[figure][program]: one value a round.
  const figures = ['round trip median (ms)', 'round trip p99 (ms)', 'throughput (MB/s)'];
  const values = Object.fromEntries(figures.map((figure) => [figure, Object.fromEntries(names.map((name) => [name, []]))]));
  for (let round = 0; round < rounds; round++) {
    for (const name of names.map((_, k) => names[(k + round) % names.length])) {
      console.log(`round ${round + 1} of ${rounds}: ${name}`);
      const outcome = {};
      for (const [label, args] of runs) {
        const [command, argv] = programs[name](args);
        const run = spawnSync(command, argv, { encoding: 'utf8', timeout: 300000 });
        if (run.status !== 0) throw new Error(`${name} ${label}: ${run.stderr || run.error}`);
        outcome[label] = JSON.parse(run.stdout.trim().split('\n').pop());
      }
      values[figures[0]][name].push(outcome['round trip'].median * 1e3);
      values[figures[1]][name].push(outcome['round trip'].p99 * 1e3);
      values[figures[2]][name].push(outcome.throughput.bytes / outcome.throughput.seconds / 1e6);
    }
  }

  const [ours, , py, floor] = names;
  const aims = new Aims();
  const rows = figures.map((figure) => {
    const byName = values[figure];
    const toPlain = ratioOf(byName[ours], byName[floor]);
    const toPy = ratioOf(byName[ours], byName[py]);
    let entries = [];
    if (figure === figures[0]) {
      entries = [
        { who: 'rfc2217', what: 'round trip ÷ plain socket', aim: aim(toPlain.median, 1.2, { atMost: true }), shown: toPlain.cell },
        { who: 'rfc2217', what: 'round trip ÷ pyserial', aim: aim(toPy.median, 1, { atMost: true, label: 'pyserial' }), shown: toPy.cell },
      ];
    } else if (figure === figures[2]) {
      entries = [{ who: 'rfc2217', what: 'throughput ÷ plain socket', aim: aim(toPlain.median, 0.8, { atMost: false }), shown: toPlain.cell }];
    }
    return [figure, ...names.map((name) => figureCell(byName[name])), toPlain.cell, toPy.cell, aims.cell(entries)];
  });
  console.log(`\nremote ports through ser2net: ${rounds} rounds (median, and the middle half of the rounds), `
    + `${trips} trips and ${bytes} bytes echoed a round, ${new Date().toISOString()}\n`);
  console.log(markdown(['figure', ...names, 'rfc2217 ÷ plain', 'rfc2217 ÷ pyserial', 'aim'], rows));
  console.log(`\n${aims.closing()}`);
}

main().then(() => process.exit(0), (error) => {
  console.error(error);
  process.exit(1);
});
