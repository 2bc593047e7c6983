// A bare RFC 2217 client in the test, for what corvane's own client never sends (a flood, a
// reserved value, a command without its negotiation): it offers COM-PORT-OPTION, records the
// server's answers and data, and sends what the test gives it.
'use strict';
const net = require('node:net');
const { EventEmitter } = require('node:events');
const telnet = require('../../../lib/network/protocol/telnet');
const { SERVER, comPortCommand, parseComPort } = require('../../../lib/network/protocol/rfc2217');

// Resolves with { socket, answers, data(), command(code, value), until(predicate), ended } once
// connected to port `port` of 127.0.0.1.
async function scriptedClient(port) {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('error', () => {});
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  const events = new EventEmitter();
  const received = [];
  const client = {
    socket,
    // The COM-PORT-OPTION answers, { code (without the 100), value }, in order.
    answers: [],
    data: () => Buffer.concat(received),
    command: (code, value) => socket.write(comPortCommand(code, value)),
    until: (predicate) => new Promise((resolve) => {
      const check = () => {
        if (!predicate(client)) return;
        events.removeListener('change', check);
        resolve();
      };
      events.on('change', check);
      check();
    }),
    ended: new Promise((resolve) => socket.once('close', resolve)),
  };
  const decoder = new telnet.TelnetDecoder({
    onData: (bytes) => received.push(Buffer.from(bytes)),
    onNegotiation: () => {},
    onSubnegotiation: (option, parameters) => {
      const command = parseComPort(parameters);
      if (option === telnet.OPTION.COM_PORT && command) client.answers.push({ code: command.code - SERVER, value: command.value });
    },
  });
  socket.on('data', (chunk) => {
    decoder.decode(chunk);
    events.emit('change');
  });
  socket.write(telnet.command(telnet.WILL, telnet.OPTION.COM_PORT));
  return client;
}

module.exports = { scriptedClient };
