// Null-modem pairs of COM ports for tests that run in both builds: inside
// Wine the bench's socat pairs (CORVANE_PAIRS="COM5:COM6,COM7:COM8"),
// natively simulated devices connected the same way; for the Linux module
// socat pairs of pseudo-terminals.
'use strict';
const { onWindows, onLinux } = require('./module');

function nullModemPairs() {
  // The Linux module: pseudo-terminal pairs made by socat.
  if (onLinux) {
    const { ptyPair } = require('./pty-pairs');
    return [ptyPair().links, ptyPair().links];
  }
  if (onWindows) {
    const pairs = (process.env.CORVANE_PAIRS || '').split(',').filter(Boolean).map((pair) => pair.split(':'));
    if (pairs.length === 0) throw new Error('CORVANE_PAIRS names no COM pairs: run inside the Wine bench');
    return pairs;
  }
  const sim = require('./sim');
  sim.reset();
  const pairs = [['COM5', 'COM6'], ['COM7', 'COM8']];
  for (const [a, b] of pairs) {
    sim.addDevice(a);
    sim.addDevice(b);
    sim.connect(a, b);
  }
  return pairs;
}

module.exports = { nullModemPairs };
