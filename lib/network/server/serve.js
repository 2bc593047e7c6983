'use strict';
// `corvane serve`: a local port shared over TCP, as an RFC 2217 server (the client's settings and
// lines applied to the device, its modem lines reported) or as raw bytes.
//
// One client at a time, as ser2net does by default: a client that connects while another is
// connected is told "Port already in use" and let go. The device is opened when serve starts and
// stays open from one client to the next, so that nothing it sends is lost (an open discards what
// came before it, and what the device had not yet sent on): what it sends while no client is
// connected, as much as its driver holds, goes to the next client, which starts from the served
// settings and lines. A device that fails, or that has not taken what a client that left had
// sent, is closed and opened again.

const net = require('node:net');
const { openFdDevice } = require('../../fd-device');
const { lacksModemLines, openDevice: openLocalDevice } = require('../../open-device');
const { DeviceReader } = require('./device-reader');
const { LINGER_MS, Session } = require('./session');
const { isLoopback, listenAll, shown } = require('./listen');

const BUSY_TEXT = 'Port already in use\r\n';
// Refused clients still being told so; past this, a refused connection is closed at once.
const MAX_REFUSING = 16;

// Serves the port `path` until close(): on `host` and `port` (no host: the loopback addresses),
// to the peers that `allow` checks (a net.BlockList; null: any). `binding` holds the low-level
// functions, `settings` the checked settings of Port.open (those each client starts with).
// `log(line)` is told of each listening, connection, refusal and failure, `warn(line)` that the
// device is exposed to other hosts. Resolves with { addresses, address, close } once listening;
// rejects with an Error when the port cannot be opened or an address had.
async function serve(binding, {
  path, host, port, allow = null, raw = false, settings, log = () => {}, warn = () => {}, signature = 'corvane',
}) {
  const openDevice = async () => {
    const { device, lines } = await openLocalDevice((given) => openFdDevice(binding, path, given), settings);
    return { device, lines, reader: new DeviceReader(device), served: false };
  };
  // The open device and its reader; null once it has been closed. A port that cannot be opened
  // fails here, not at the first client.
  let open = await openDevice();
  const closeDevice = async () => {
    const { device } = open;
    open = null;
    await device.close().catch(() => {});
  };
  // The device as the next client starts with it: the served settings and lines, whatever the
  // client before changed.
  const ready = async () => {
    if (!open) open = await openDevice();
    if (open.served) {
      const { rtsMode, xany, lock, dtr, rts, ...line } = settings;
      await open.device.update(line);
      await open.device.set(open.lines).catch((error) => {
        if (!lacksModemLines(error)) throw error;
      });
    }
    open.served = true;
    return open;
  };

  let current = null;
  let closing = false;
  const refusing = new Set();

  // Serves one client until it leaves.
  const take = async (socket, who) => {
    let finished;
    current = { who, session: null, done: new Promise((resolve) => { finished = resolve; }) };
    log(`${who} connected`);
    let outcome;
    try {
      const { device, reader } = await ready();
      const session = new Session(socket, device, reader, settings, { raw, signature });
      current.session = session;
      if (socket.destroyed || closing) session.end();
      else session.start();
      await session.ended;
      if ((session.failure || session.abandoned) && open) await closeDevice();
      outcome = session.failure ? `${who} disconnected: ${session.failure.message}` : `${who} disconnected`;
    } catch (error) {
      if (open) await closeDevice();
      socket.destroy();
      outcome = `${who}: ${error.message}`;
    }
    // A device that was closed is open again before the next client.
    if (!open && !closing) open = await openDevice().catch((error) => {
      log(`${path} cannot be opened for the next client: ${error.message}`);
      return null;
    });
    log(outcome);
    current = null;
    finished();
  };

  // What the refused client sends is read and dropped, so that closing its connection sends it
  // no reset ahead of the text.
  const refuse = (socket, who) => {
    log(`${who} refused: ${current.who} is connected`);
    if (refusing.size >= MAX_REFUSING) {
      socket.destroy();
      return;
    }
    refusing.add(socket);
    socket.resume();
    socket.end(BUSY_TEXT);
    const timer = setTimeout(() => socket.destroy(), LINGER_MS);
    socket.once('close', () => {
      clearTimeout(timer);
      refusing.delete(socket);
    });
  };

  const onConnection = (socket) => {
    const who = shown({ address: socket.remoteAddress, port: socket.remotePort });
    socket.on('error', () => {});
    if (closing) {
      socket.destroy();
    } else if (allow && !allow.check(socket.remoteAddress, socket.remoteFamily === 'IPv6' ? 'ipv6' : 'ipv4')) {
      log(`${who} refused: not an allowed address`);
      socket.destroy();
    } else if (current) {
      refuse(socket, who);
    } else {
      take(socket, who);
    }
  };

  let servers;
  try {
    servers = await listenAll(() => net.createServer({ noDelay: true, allowHalfOpen: true }, onConnection), host, port);
  } catch (error) {
    await closeDevice();
    throw error;
  }
  const addresses = servers.map((server) => server.address());
  log(`serving ${path} ${raw ? 'as raw TCP' : 'over RFC 2217'} on ${addresses.map(shown).join(' and ')}`);
  const exposed = addresses.filter(({ address }) => !isLoopback(address));
  if (exposed.length > 0) {
    warn(`${exposed.map(shown).join(' and ')} can be reached from other hosts: any host that can connect to it controls ${path}`
      + `${allow ? ' (only the addresses of --allow may)' : '; --allow limits which may'}`);
  }
  return {
    addresses,
    address: addresses[0],
    async close() {
      closing = true;
      for (const socket of refusing) socket.destroy();
      const closed = Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
      if (current) {
        const { session, done } = current;
        if (session) session.end();
        await done;
      }
      if (open) await closeDevice();
      await closed;
    },
  };
}

module.exports = { serve };
