// A TCP server in the test that speaks as much Telnet and RFC 2217 as the test scripts, for what
// real servers do not do on demand (a refusal, a silence, flow control, options nobody knows).
// It agrees to the client's WILL COM-PORT-OPTION unless told to refuse it, records what the client
// sends, and hands each COM-PORT-OPTION command to `onCommand(peer, { code, value })`.
'use strict';
const net = require('node:net');
const { EventEmitter } = require('node:events');
const telnet = require('../../../lib/network/protocol/telnet');
const { SERVER, comPortCommand, parseComPort } = require('../../../lib/network/protocol/rfc2217');

// Answers every command with the value it was given, as a server that applies everything.
const echoCommand = (peer, { code, value }) => peer.answer(code, value);

async function scriptedServer({ onCommand = echoCommand, comPort = true, host = '127.0.0.1' } = {}) {
  const peers = [];
  const server = net.createServer((socket) => {
    const peer = new EventEmitter();
    peer.socket = socket;
    peer.received = [];
    peer.negotiations = [];
    peer.commands = [];
    peer.send = (...parts) => socket.write(Buffer.concat(parts.map((part) => Buffer.from(part))));
    peer.answer = (code, value) => socket.write(comPortCommand(SERVER + code, value));
    peer.data = () => Buffer.concat(peer.received.filter(Buffer.isBuffer));
    const decoder = new telnet.TelnetDecoder({
      onData: (bytes) => {
        peer.received.push(Buffer.from(bytes));
        peer.emit('change');
      },
      onNegotiation: (verb, option) => {
        peer.negotiations.push([verb, option]);
        if (verb === telnet.WILL && option === telnet.OPTION.COM_PORT) {
          peer.send(telnet.command(comPort ? telnet.DO : telnet.DONT, option));
        }
        peer.emit('change');
      },
      onSubnegotiation: (option, parameters) => {
        const command = parseComPort(parameters);
        peer.received.push(command);
        peer.commands.push(command);
        onCommand(peer, command);
        peer.emit('change');
      },
    });
    socket.on('data', (chunk) => decoder.decode(chunk));
    socket.on('error', () => {});
    peers.push(peer);
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  return {
    url: `rfc2217://${host.includes(':') ? `[${host}]` : host}:${server.address().port}`,
    peers,
    close: () => new Promise((resolve) => {
      for (const peer of peers) peer.socket.destroy();
      server.close(resolve);
    }),
  };
}

// Resolves once predicate(peer) holds, checked at each thing the peer receives.
function until(peer, predicate) {
  return new Promise((resolve) => {
    const check = () => {
      if (!predicate(peer)) return;
      peer.removeListener('change', check);
      resolve();
    };
    peer.on('change', check);
    check();
  });
}

module.exports = { scriptedServer, until, echoCommand };
