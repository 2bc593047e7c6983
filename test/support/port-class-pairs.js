// Connected pairs of Port objects (lib/port.js), the kinds that the Port tests run on, from this
// one place: the null-modem pair of the binary under test (COM ports over socat inside Wine,
// simulated devices natively, pseudo-terminals on Linux) and
// the in-memory pair of createPortPair, and on Linux a remote port through `corvane serve`.
// Another backend adds its pair here.
//
// Each kind: { name, open(options) -> [a, b], unplug(port) or null (the device of `port` goes
// away, as the other end of a cable taken away), lostCode (the code of the Error that ends a
// Port so taken away), linesOf(port, peer) -> { rts, dtr } as the device holds them, or null
// where they cannot be seen, holdOutput(port, bool) or null (the device keeps writes pending;
// elsewhere a write nobody reads stays pending by itself), and empty(names) (leaves a pair
// without bytes on their way, after a test that left some) }.
'use strict';
const { after } = require('node:test');
const { corvane, onWindows, onLinux } = require('./module');
const { nullModemPairs, emptyPair } = require('./null-modem');
const { createApi } = require('../../lib/api');
const { call } = require('./waiting');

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
    lostCode: 'EIO',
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
    lostCode: 'EIO',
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

// Reads the port `name` with the low-level functions, dropping what comes, until `done` resolves.
async function readUntil(name, done) {
  const [openError, fd] = await call((cb) => corvane.open(name, { baudRate: 115200, dataBits: 8 }, cb));
  if (openError) throw openError;
  const closed = done.then(() => call((cb) => corvane.close(fd, cb)));
  const buffer = Buffer.alloc(65536);
  // Close ends the last read.
  for (let error = null; !error;) [error] = await call((cb) => corvane.read(fd, buffer, 0, buffer.length, cb));
  const [closeError] = await closed;
  if (closeError) throw closeError;
}

// On Linux: a rfc2217:// Port through `corvane serve` (in this process) on one end of a
// pseudo-terminal pair, and a local Port on the other end. Taking the device away stops the
// server, as a server that goes away; the next open serves the pty again.
function networkKind() {
  const { startPair } = require('../../scripts/socat-pairs');
  const { serve } = require('../../lib/network/server/serve');
  const { openSettings } = require('../../lib/options');
  const pairs = [startPair().links, startPair().links];
  const servers = new Map();
  // The clients the servers still serve, from their log: a server is done with a client only once
  // it has logged the client's end.
  let serving = 0;
  const idle = [];
  const log = (line) => {
    if (/^\S+ connected$/.test(line)) serving += 1;
    else if (/^\S+( disconnected|: )/.test(line)) serving -= 1;
    if (serving === 0) for (const resolve of idle.splice(0)) resolve();
  };
  const untilIdle = () => (serving === 0 ? Promise.resolve() : new Promise((resolve) => idle.push(resolve)));
  const serverOf = (link) => {
    if (!servers.has(link)) {
      servers.set(link, serve(corvane, { path: link, host: '127.0.0.1', port: 0, settings: openSettings(link, {}), log }));
    }
    return servers.get(link);
  };
  // A server keeps its device open between clients: the servers are closed once the tests are.
  after(async () => {
    for (const server of servers.values()) await (await server).close();
  });
  const urls = new Map();
  return {
    name: 'rfc2217:// Port through corvane serve on a pseudo-terminal pair',
    pairs,
    async open(options, [nameA, nameB] = pairs[0]) {
      const server = await serverOf(nameA);
      const url = `rfc2217://127.0.0.1:${server.address.port}`;
      urls.set(url, nameA);
      const a = await api.Port.open(url, options);
      try {
        return [a, await api.Port.open(nameB, options)];
      } catch (error) {
        await a.close();
        throw error;
      }
    },
    unplug(port) {
      const link = urls.get(port.path);
      const server = servers.get(link);
      servers.delete(link);
      server.then((running) => running.close());
    },
    replug: () => {},
    // The connection is what goes away.
    lostCode: 'ECONNRESET',
    linesOf: null,
    holdOutput: null,
    // A server sees its client's end only after the bytes the client sent before it, and it
    // is done with the client only once the device has taken them: the other end is read until
    // then. The server keeps its device open and reading for the next client, so what is left
    // on its way is drained through a client: a marker each way, read up to its arrival.
    empty: async ([nameA, nameB] = pairs[0]) => {
      await readUntil(nameB, untilIdle());
      const client = await api.Port.open(`rfc2217://127.0.0.1:${(await serverOf(nameA)).address.port}`);
      const device = await api.Port.open(nameB, { baudRate: 115200 });
      try {
        for (const [from, to] of [[client, device], [device, client]]) {
          const marker = `\u0000corvane-empty-${process.pid}-${Date.now()}\u0000`;
          from.write(marker);
          await to.readUntil(marker, { maxBytes: 64 << 20, timeout: 20000 });
        }
      } finally {
        await client.close();
        await device.close();
      }
      await untilIdle();
    },
  };
}

const portPairKinds = () => [nullModemKind(), memoryKind(), ...(onLinux ? [networkKind()] : [])];

module.exports = { api, portPairKinds };
