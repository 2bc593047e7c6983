'use strict';
// The module under test and the ports a harness may use: inside Wine the
// bench's null-modem COM pairs, natively simulated devices connected the same
// way, with a device-setup fixture so that list finds ports too; for the
// Linux module pseudo-terminal pairs.
const { corvane, onWindows, onLinux } = require('../support/module');
const { nullModemPairs } = require('../support/ports');

function environment() {
  // The Linux module: two pseudo-terminal pairs, and no simulated platform.
  if (onLinux) {
    const { ptyPair } = require('../support/pty-pairs');
    return { corvane, sim: null, onWindows, onLinux, pairs: [ptyPair().links, ptyPair().links] };
  }
  const pairs = nullModemPairs();
  let sim = null;
  if (!onWindows) {
    sim = require('../support/sim');
    const { scenarios, toSimSetup } = require('../fixtures/ports');
    sim.loadSetup(toSimSetup(scenarios['walk-order']));
  }
  return { corvane, sim, onWindows, onLinux, pairs };
}

// A garbage collection when the host lets one be asked for.
function collector() {
  const v8 = require('node:v8');
  const vm = require('node:vm');
  v8.setFlagsFromString('--expose-gc');
  return vm.runInNewContext('gc');
}

// Leaves the ports as a harness found them: inside Wine the pseudo-terminals
// keep bytes that nobody read across processes, and the next test that uses
// the pair would receive them. Opening a port empties its queues; the short
// wait lets bytes still on their way arrive first.
async function emptyPorts(corvane, pairs) {
  await new Promise((resolve) => setTimeout(resolve, 100));
  for (const name of pairs.flat()) {
    const [error, fd] = await new Promise((resolve) => {
      corvane.open(name, { baudRate: 115200, dataBits: 8 }, (...args) => resolve(args));
    });
    if (!error) await new Promise((resolve) => corvane.close(fd, resolve));
  }
}

module.exports = { environment, collector, emptyPorts };
