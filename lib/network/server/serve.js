'use strict';
// `corvane serve`: a local port shared over TCP, as an RFC 2217 server (the client's settings and
// lines applied to the device, its modem lines reported) or as raw bytes. One client at a time:
// the device is opened when a client connects and closed when it leaves; a client that comes
// while another is connected waits, unanswered, until that one has left.

const net = require('node:net');
const { openFdDevice } = require('../../fd-device');
const { lowLevelOpenOptions } = require('../../options');
const { Session, lacksModemLines } = require('./session');

// Parses "[host:]port" of --listen: { host (undefined: every interface), port }; null if wrong.
function parseListen(text) {
  const match = /^(?:(\[[^\]]+\]|[^:[\]]+):)?(\d{1,5})$/.exec(text);
  if (!match || Number(match[2]) > 65535) return null;
  const host = match[1] && match[1].startsWith('[') ? match[1].slice(1, -1) : match[1];
  return { host, port: Number(match[2]) };
}

// Serves the port `path` on host:port until close(). `binding` holds the low-level functions,
// `settings` the checked settings of Port.open (those of each new connection), `log(line)` is
// told of each listening, connection, refusal and failure. Resolves with { address, close }
// once listening; rejects with an Error when the port cannot be opened or the address taken.
async function serve(binding, { path, host, port, raw = false, settings, log = () => {}, signature = `corvane ${path}` }) {
  const openDevice = async () => {
    const device = await openFdDevice(binding, path, lowLevelOpenOptions(settings));
    try {
      await device.set({ brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false });
    } catch (error) {
      if (!lacksModemLines(error)) {
        await device.close().catch(() => {});
        throw error;
      }
    }
    return device;
  };
  // A port that cannot be opened fails here, not at the first client.
  await (await openDevice()).close();

  let current = null;
  let closing = false;
  const waiting = [];

  // Serves one client until it leaves, then the next one waiting.
  const take = async (socket, who) => {
    current = { who, session: null };
    log(`${who} connected`);
    try {
      const device = await openDevice();
      if (closing) {
        await device.close().catch(() => {});
        socket.destroy();
        log(`${who} disconnected: the server is closing`);
        return;
      }
      const session = new Session(socket, device, settings, { raw, path, signature });
      current.session = session;
      if (socket.destroyed) session.end();
      else session.start();
      await session.ended;
      log(session.failure ? `${who} disconnected: ${session.failure.message}` : `${who} disconnected`);
    } catch (error) {
      log(`${who}: ${error.message}`);
      socket.destroy();
    } finally {
      current = null;
      const next = waiting.shift();
      if (next && !closing) take(next.socket, next.who);
    }
  };

  const server = net.createServer({ noDelay: true }, (socket) => {
    const who = `${socket.remoteAddress}:${socket.remotePort}`;
    socket.on('error', () => {});
    if (closing) {
      socket.destroy();
      return;
    }
    if (!current) {
      take(socket, who);
      return;
    }
    log(`${who} waits: ${current.who} is connected`);
    const entry = { socket, who };
    waiting.push(entry);
    socket.once('close', () => {
      const at = waiting.indexOf(entry);
      if (at >= 0) waiting.splice(at, 1);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port }, () => {
      server.removeListener('error', reject);
      resolve();
    });
  });
  const address = server.address();
  const shown = address.family === 'IPv6' ? `[${address.address}]:${address.port}` : `${address.address}:${address.port}`;
  log(`serving ${path} ${raw ? 'as raw TCP' : 'over RFC 2217'} on ${shown}`);
  return {
    address,
    // Lets the process end while the server listens (the tests' servers).
    unref() { server.unref(); },
    async close() {
      closing = true;
      for (const entry of waiting.splice(0)) entry.socket.destroy();
      const closed = new Promise((resolve) => server.close(resolve));
      if (current && current.session) {
        current.session.end();
        await current.session.ended;
      }
      await closed;
    },
  };
}

module.exports = { serve, parseListen };
