// Addresses and listeners for the network tests, all on 127.0.0.1.
'use strict';
const fs = require('node:fs');
const net = require('node:net');

// A port that nothing listens on now, chosen by the system.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The TCP ports in the LISTEN state, from /proc/net/tcp and tcp6: seen without connecting, since
// a connection to ser2net opens its device.
function listeningPorts() {
  const ports = new Set();
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!fs.existsSync(file)) continue;
    for (const line of fs.readFileSync(file, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] === '0A') ports.add(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}

// Resolves once every port listens; rejects with what `failed()` says (when it says something)
// or after 10 s.
async function untilListening(ports, failed = () => null) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const listening = listeningPorts();
    if (ports.every((port) => listening.has(port))) return;
    const failure = failed();
    if (failure) throw new Error(failure);
    if (Date.now() > deadline) throw new Error(`nothing listens on ${ports.join(', ')} after 10 s`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A TCP server on a free port of 127.0.0.1 that takes connections and never says anything.
// Resolves with { port, sockets, close() }.
async function silentServer() {
  const sockets = [];
  const server = net.createServer((socket) => {
    sockets.push(socket);
    socket.on('error', () => {});
    // Reads (and drops) what comes, so that the client's close is seen.
    socket.resume();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    sockets,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}

module.exports = { freePort, untilListening, silentServer };
