'use strict';
// Who may reach `corvane serve`, tried from a second host: a network namespace of the test's own
// (as root). A port alone listens on this machine's loopback addresses; a host exposes the
// device, with a warning, and --allow narrows who may connect.
const assert = require('node:assert/strict');
const net = require('node:net');
const { after, before, test } = require('node:test');
const { withServe } = require('./support/serve');
const { cannotMake, makeNamespace } = require('./support/netns');

const skip = cannotMake() ?? false;
let namespace;
before(() => { if (!skip) namespace = makeNamespace(); });
after(() => namespace?.remove());

// What becomes of a connection from this host (see netns.js: 'served', 'closed' or a code).
const connectHere = (host, port) => new Promise((resolve) => {
  const socket = net.connect(port, host);
  let said = false;
  socket.on('data', () => {
    said = true;
    socket.destroy();
    resolve('served');
  });
  socket.on('close', () => { if (!said) resolve('closed'); });
  socket.on('error', (error) => {
    said = true;
    resolve(error.code);
  });
});

test('a port alone listens on 127.0.0.1 and ::1 only: another host cannot connect, and nothing is said about exposure', { skip }, () => withServe(['--listen', '0'], async (server) => {
  assert.match(server.output(), /serving \S+ over RFC 2217 on 127\.0\.0\.1:\d+ and \[::1\]:\d+\n/);
  assert.equal(await connectHere('127.0.0.1', server.port), 'served');
  await server.printed(/disconnected\n/);
  assert.equal(await connectHere('::1', server.port), 'served');
  assert.equal(await namespace.connect(namespace.here, server.port), 'ECONNREFUSED');
  assert.doesNotMatch(server.output(), /warning/);
}));

test('a host exposes the device, with a warning; --allow lets in its addresses alone, and logs the others it refuses', { skip }, async () => {
  // Each row: the listening address, --allow, and what becomes of a client from the namespace
  // and of one from this host's loopback.
  const rows = [
    ['0.0.0.0', null, 'served', 'served'],
    ['0.0.0.0', () => '127.0.0.1', 'closed', 'served'],
    ['0.0.0.0', () => `${namespace.there}/32`, 'served', 'closed'],
    ['0.0.0.0', () => `192.0.2.0/24,${namespace.link}`, 'served', 'closed'],
    // An IPv4 rule matches the IPv4-mapped peer of a socket that listens on [::].
    ['::', () => '127.0.0.0/8', 'closed', 'served'],
  ];
  for (const [address, allow, fromThere, fromHere] of rows) {
    const extra = ['--listen', `${address.includes(':') ? `[${address}]` : address}:0`, ...(allow ? ['--allow', allow()] : [])];
    await withServe(extra, async (server) => {
      const name = extra.join(' ');
      assert.match(server.output(), /corvane: warning: \S+ can be reached from other hosts: any host that can connect to it controls \S+/, name);
      assert.equal(await namespace.connect(namespace.here, server.port), fromThere, `${name}, from the namespace`);
      if (fromThere === 'served') await server.printed(/disconnected\n/);
      assert.equal(await connectHere('127.0.0.1', server.port), fromHere, `${name}, from this host`);
      const refused = (server.output().match(/ refused: not an allowed address\n/g) || []).length;
      assert.equal(refused, [fromThere, fromHere].filter((outcome) => outcome === 'closed').length, name);
    });
  }
});
