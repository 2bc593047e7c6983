#!/usr/bin/env node
'use strict';
// Runs one reliability harness in this process and prints its figures as one
// line "RESULT <json>", natively on the simulated platform or inside Wine on
// the real DLL (scripts/soak.js runs it both ways).
//
//   node test/reliability/run.js fuzz [--calls N] [--seed N]
//   node test/reliability/run.js soak [--cycles N] [--seed N]
//   node test/reliability/run.js loss [--handshake DIR]
//
// The figures are printed from the host's beforeExit event, which comes only
// once the event loop has nothing left to run: a request of the module that
// kept a handle or a reference alive would keep the process from getting
// there (the run then ends by its time-out instead).
//
// loss inside Wine cannot unplug anything itself: it writes DIR/pending once
// its requests wait, and goes on once DIR/ended exists, which the Wine session
// writes after it has ended the socat pair of the port.
const fs = require('node:fs');
const path = require('node:path');
const { environment, collector, emptyPorts } = require('./environment');
const { runFuzz, Planted } = require('./fuzz');
const { runSoak } = require('./soak');
const { losePort } = require('./device-loss');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

function progress(what) {
  return (done, { hangs, ...figures }) => {
    process.stderr.write(`${what} ${done}: ${JSON.stringify({ ...figures, outstanding: hangs })}\n`);
  };
}

// Resolves once file exists.
function fileAppears(file, timeoutMs) {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const timer = setInterval(() => {
      if (fs.existsSync(file)) {
        clearInterval(timer);
        resolve();
      } else if (Date.now() > deadline) {
        clearInterval(timer);
        reject(new Error(`${file} did not appear within ${timeoutMs} ms`));
      }
    }, 20);
  });
}

async function loss(env) {
  const { corvane, sim, onWindows, onLinux, pairs } = env;
  const [name, peer] = pairs[pairs.length - 1];
  if (onLinux) {
    // The pair's socat ends: both terminals hang up, as an unplugged adapter does.
    const { startPair } = require('../../scripts/socat-pairs');
    const pair = startPair();
    return losePort({
      corvane, name: pair.links[0], peer: pair.links[1],
      // Nobody reads the peer: the terminals fill up and the write waits.
      pendingWriteBytes: 64 << 20,
      // Its links go too, as an unplugged adapter's device node does: a killed socat leaves them
      // naming its terminals' numbers, which another pair of the suites running beside this one
      // may be given at once (and then the reopening would open that pair).
      removeDevice: () => new Promise((resolve) => {
        pair.child.ref();
        pair.child.once('exit', () => {
          fs.rmSync(pair.dir, { recursive: true, force: true });
          resolve();
        });
        pair.child.kill('SIGKILL');
      }),
      hangTimeoutMs: 30000,
    });
  }
  if (!onWindows) {
    return losePort({
      corvane, name, peer,
      holdOutput: (hold) => sim.holdOutput(name, hold),
      whenPending: (n) => sim.until(() => sim.pending(name) === n, 10000),
      removeDevice: async () => sim.removeDevice(name, 1167),
      pendingWriteBytes: 64,
      hangTimeoutMs: 30000,
    });
  }
  const dir = option('handshake');
  if (!dir) throw new Error('loss inside Wine needs --handshake DIR');
  return losePort({
    corvane, name, peer,
    // Nobody reads the peer: the pseudo-terminals fill up and the write waits.
    pendingWriteBytes: 64 << 20,
    // Wine still flushes a hung-up pseudo-terminal and still takes an event
    // mask for it, so these two succeed there.
    mayStillWork: ['later flush', 'later set'],
    removeDevice: async () => {
      fs.writeFileSync(path.join(dir, 'pending'), '');
      await fileAppears(path.join(dir, 'ended'), 60000);
    },
    hangTimeoutMs: 30000,
  });
}

async function main() {
  const what = process.argv[2];
  const env = environment();
  const seed = Number(option('seed', Date.now() % 1000000000));
  const gc = collector();
  const common = { corvane: env.corvane, sim: env.sim, onWindows: env.onWindows, onLinux: env.onLinux, seed, gc };
  if (what === 'fuzz') {
    // Callbacks that throw reach the host as uncaught exceptions: the planted
    // ones are expected, any other is a fault of its own.
    let stray = 0;
    process.on('uncaughtException', (error) => {
      if (error instanceof Planted) return;
      stray += 1;
      process.stderr.write(`uncaught: ${error && error.stack}\n`);
    });
    const calls = Number(option('calls', 100000));
    const figures = await runFuzz({ ...common, ports: env.pairs, calls, throwingCallbacks: true,
      progress: progress('fuzz') });
    await emptyPorts(env.corvane, env.pairs);
    return { ...figures, strayUncaught: stray };
  }
  if (what === 'soak') {
    const cycles = Number(option('cycles', 2000));
    const figures = await runSoak({ ...common, pairs: env.pairs, cycles, progress: progress('soak') });
    await emptyPorts(env.corvane, env.pairs);
    return figures;
  }
  if (what === 'loss') return loss(env);
  throw new Error(`unknown harness "${what}": fuzz, soak or loss`);
}

main().then((figures) => {
  const memory = process.memoryUsage();
  process.once('beforeExit', () => {
    process.stdout.write(`RESULT ${JSON.stringify({ ...figures, exitMemory: memory, loopEmptied: true })}\n`);
    // LeakSanitizer checks at exit(), which a process that ends by itself
    // never reaches: exit through it (standard output is synchronous here).
    if (process.env.LSAN_OPTIONS) process.exit();
  });
}, (error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exitCode = 1;
});
