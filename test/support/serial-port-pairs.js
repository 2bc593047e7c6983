// The Web Serial API over the binary under test, and the pairs of SerialPort objects that its
// tests run on, from this one place: two ports of `serial` over the null-modem pair of the binary
// under test (COM ports over socat inside Wine, simulated devices natively, pseudo-terminals on
// Linux), named by path, and two over the in-memory pair.
//
// Each kind: { name, instant, open(options, optionsB) -> [a, b] open, done(a, b) closes what is
// open and leaves the pair as it was found, unplug() or null (a's device goes away; returns the
// function that brings it back), stall() or null (a's writes stay pending until the function it
// returns is called; without it, a write pends while b reads nothing and more than 1 MiB waits) }.
// `instant`: bytes written are at the other end once the write has resolved.
'use strict';
const { corvane, onWindows, onLinux } = require('./module');
const { nullModemPairs, emptyPair } = require('./null-modem');
const { startPair } = require('../../scripts/socat-pairs');
const { createWebApi } = require('../../lib/web/api');
const { createPortPair } = require('../../lib/port-pair');

// Polls often enough that an event comes well within a test's patience.
const INTERVAL = onWindows ? 500 : 100;
const web = createWebApi(corvane, { interval: INTERVAL });

// Closes each port that is open; one that is not, or whose stream a failed test left locked,
// stays as it is.
const closeAll = (...ports) => Promise.all(ports.map((port) => port.close().catch(() => {})));

function nullModemKind() {
  const sim = onWindows || onLinux ? null : require('./sim');
  // On Linux a pair of its own, whose socat the loss test ends; then a new one follows.
  let linuxPair = onLinux ? startPair() : null;
  const [names] = onLinux ? [linuxPair.links] : nullModemPairs();
  const current = () => (linuxPair ? linuxPair.links : names);
  return {
    name: `null-modem pair ${onLinux ? 'of pseudo-terminals' : names.join(':')}`,
    instant: sim !== null,
    async open(options, optionsB = options) {
      const [a, b] = await Promise.all(current().map((path) => web.serial.requestPort({ path })));
      await a.open(options);
      try {
        await b.open(optionsB);
      } catch (error) {
        await a.close();
        throw error;
      }
      return [a, b];
    },
    async done(a, b) {
      await closeAll(a, b);
      // Inside Wine and across socat the pair may still carry bytes nobody read.
      await emptyPair(...current());
    },
    // Natively a's device is unplugged and made again afterwards; on Linux the pair's socat ends.
    // Inside Wine only the host can take a pair away (test/package/port-wine.test.js).
    unplug: onWindows ? null : () => {
      if (linuxPair) {
        linuxPair.child.kill('SIGKILL');
        return () => {
          linuxPair = startPair();
        };
      }
      sim.removeDevice(names[0], 1167);
      return () => {
        sim.addDevice(names[0]);
        sim.connect(...names);
      };
    },
    stall: sim && (() => {
      sim.holdOutput(names[0], true);
      return () => sim.holdOutput(names[0], false);
    }),
  };
}

function memoryKind() {
  let ends;
  let pair;
  return {
    name: 'in-memory pair',
    instant: true,
    async open(options, optionsB = options) {
      ends = [];
      // createPortPair hands each end to the class it is given; this one keeps the device.
      pair = createPortPair(class {
        constructor(device) {
          ends.push(device);
        }
      }, {});
      const [a, b] = ends.map((device) => web.portOf({ open: async () => device }));
      await a.open(options);
      await b.open(optionsB);
      return [a, b];
    },
    async done(a, b) {
      await closeAll(a, b);
    },
    unplug: () => {
      // As a removed device fails: code EIO.
      pair.unplug(pair[0]);
      return () => {};
    },
    // Writes wait while the other end holds 64 KiB that nobody has read.
    stall: null,
  };
}

const webPairKinds = () => [nullModemKind(), memoryKind()];

module.exports = { web, webPairKinds, INTERVAL };
