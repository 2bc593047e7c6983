// Ports of the simulated machine opened through the module, as callers get
// them: only an fd that open returned names a port.
'use strict';
const sim = require('./sim');
const { port } = require('./port');

// A fresh machine with the device name (config as sim.addDevice takes it),
// opened through the module; the call log starts empty after the open.
async function freshPort(name = 'COM1', config = {}) {
  await sim.resetAfterTurn();
  sim.addDevice(name, config);
  const fd = await port.open(name);
  sim.clearCalls();
  return fd;
}

module.exports = { freshPort };
