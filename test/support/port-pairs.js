// The connected Port pairs that the Port tests run on, from this one place: the null-modem pair
// of the binary under test (COM ports over socat inside Wine, simulated devices natively) and
// the in-memory pair of createPortPair. Another backend adds its pair here.
//
// Each kind: { name, open(options) -> [a, b], unplug(port) or null (the device of `port` goes
// away, as the other end of a cable taken away), linesOf(port, peer) -> { rts, dtr } as the
// device holds them, or null where they cannot be seen, holdOutput(port, bool) or null (the
// device keeps writes pending; elsewhere a write nobody reads stays pending by itself), and
// empty(names) (leaves a pair without bytes on their way, after a test that left some) }.
'use strict';
const { corvane, onWindows, onLinux } = require('./module');
const { nullModemPairs, emptyPair } = require('./ports');
const { createApi } = require('../../lib/api');

const api = createApi(corvane);

function nullModemKind() {
  const pairs = nullModemPairs();
  // The last pair is the one a test may unplug: natively it is made again afterwards. Inside
  // Wine and on Linux there is no simulated device (test/package/port-wine.test.js and
  // test/linux/port-loss.test.js take a pair away there).
  const sim = onWindows || onLinux ? null : require('./sim');
  return {
    name: `null-modem pair ${pairs.map((pair) => pair.join(':')).join(', ')}`,
    pairs,
    async open(options, [nameA, nameB] = pairs[0]) {
      const a = await api.Port.open(nameA, options);
      try {
        return [a, await api.Port.open(nameB, options)];
      } catch (error) {
        await a.close();
        throw error;
      }
    },
    unplug: sim && ((port) => sim.removeDevice(port.path, 1167)),
    // The removed device comes back, connected to its peer again.
    replug: sim && ((removed, [nameA, nameB]) => {
      sim.addDevice(removed);
      sim.connect(nameA, nameB);
    }),
    // A pseudo-terminal has no modem lines: inside Wine and on Linux they cannot be seen.
    linesOf: sim && ((port) => {
      const { rts, dtr } = sim.lines(port.path);
      return { rts, dtr };
    }),
    holdOutput: sim && ((port, hold) => sim.holdOutput(port.path, hold)),
    empty: ([nameA, nameB] = pairs[0]) => emptyPair(nameA, nameB),
  };
}

function memoryKind() {
  let last = null;
  return {
    name: 'in-memory pair',
    pairs: [['memory:A', 'memory:B'], ['memory:A', 'memory:B']],
    async open(options) {
      last = api.createPortPair(options);
      return [last[0], last[1]];
    },
    unplug: (port) => last.unplug(port),
    replug: () => {},
    linesOf: async (port, peer) => {
      const { cts, dsr } = await peer.get();
      return { rts: cts, dtr: dsr };
    },
    holdOutput: null,
    // Each test has a pair of its own.
    empty: async () => {},
  };
}

const portPairKinds = () => [nullModemKind(), memoryKind()];

module.exports = { api, portPairKinds };
