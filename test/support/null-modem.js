// The names of the null-modem pairs of the binary under test, for the tests that run on every
// system: inside Wine the Wine session's COM pairs over socat
// (CORVANE_PAIRS="COM5:COM6,COM7:COM8"), natively simulated devices connected the same way, on
// Linux socat pairs of pseudo-terminals; and what leaves a pair empty after a test.
'use strict';
const { corvane, onWindows, onLinux } = require('./module');
const { call } = require('./waiting');

function nullModemPairs() {
  // The Linux module: pseudo-terminal pairs made by socat.
  if (onLinux) {
    const { startPair } = require('../../scripts/socat-pairs');
    return [startPair().links, startPair().links];
  }
  if (onWindows) {
    const pairs = (process.env.CORVANE_PAIRS || '').split(',').filter(Boolean).map((pair) => pair.split(':'));
    if (pairs.length === 0) throw new Error('CORVANE_PAIRS names no COM pairs: run inside the Wine session');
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

// Resolves once I/O is pending on the simulated device; inside Wine and on
// Linux, where nothing shows it, at once: a test that uses it must hold
// either way.
function untilPending(name, count = 1) {
  if (onWindows || onLinux) return Promise.resolve();
  const sim = require('./sim');
  return sim.until(() => sim.pending(name) >= count, 10000);
}


// Leaves a pair as a test found it. Inside Wine the pseudo-terminals keep
// bytes that nobody read, also bytes of a cancelled write still on their way,
// and the next test that uses the pair would receive them. The pair is first
// in, first out: once a marker sent now has arrived, nothing older is left.
async function emptyPair(nameA, nameB) {
  const open = async (name) => {
    const [error, fd] = await call((cb) => corvane.open(name, { baudRate: 115200, dataBits: 8 }, cb));
    if (error) throw error;
    return fd;
  };
  const a = await open(nameA);
  const b = await open(nameB).catch(async (error) => {
    await call((cb) => corvane.close(a, cb));
    throw error;
  });
  try {
    for (const [from, to] of [[a, b], [b, a]]) {
      const marker = Buffer.from(`\u0000corvane-empty-${process.pid}-${Date.now()}\u0000`);
      const [writeError] = await call((cb) => corvane.write(from, marker, cb));
      if (writeError) throw writeError;
      let seen = Buffer.alloc(0);
      while (!seen.subarray(-marker.length).equals(marker)) {
        const buffer = Buffer.alloc(65536);
        const [error, n] = await call((cb) => corvane.read(to, buffer, 0, buffer.length, cb));
        if (error) throw error;
        seen = Buffer.concat([seen.subarray(-marker.length), buffer.subarray(0, n)]);
      }
    }
  } finally {
    await call((cb) => corvane.close(a, cb));
    await call((cb) => corvane.close(b, cb));
  }
}

module.exports = { nullModemPairs, untilPending, emptyPair };
