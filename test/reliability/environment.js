'use strict';
// The module under test and the ports a harness may use: inside Wine the
// Wine session's null-modem COM pairs, natively simulated devices connected the same
// way, with a device-setup fixture so that list finds ports too; for the
// Linux module pseudo-terminal pairs.
const { corvane, onWindows, onLinux } = require('../support/module');
const { nullModemPairs, emptyPair } = require('../support/null-modem');

function environment() {
  // The Linux module: two pseudo-terminal pairs, and no simulated platform.
  if (onLinux) {
    const { startPair } = require('../../scripts/socat-pairs');
    return { corvane, sim: null, onWindows, onLinux, pairs: [startPair().links, startPair().links] };
  }
  const pairs = nullModemPairs();
  let sim = null;
  if (!onWindows) {
    sim = require('../support/sim');
    const { scenarios } = require('../fixtures/ports');
    sim.loadSetup(scenarios['walk-order']);
  }
  return { corvane, sim, onWindows, onLinux, pairs };
}

// A garbage collection when the host lets one be asked for.
function collector() {
  // Bun's engine is not V8: it has a collector call of its own.
  if (globalThis.Bun) return () => globalThis.Bun.gc(true);
  const v8 = require('node:v8');
  const vm = require('node:vm');
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
}

// Leaves the ports as a harness found them (see emptyPair).
async function emptyPorts(corvane, pairs) {
  for (const [a, b] of pairs) await emptyPair(a, b);
}

module.exports = { environment, collector, emptyPorts };
