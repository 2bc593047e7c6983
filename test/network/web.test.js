'use strict';
// requestPort({ url }) of the Web Serial API: a SerialPort on a remote port served by
// `corvane serve` over a pseudo-terminal, whose other end the test plays as the device.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { createWebApi } = require('../../lib/web/api');
const { openNetworkDevice } = require('../../lib/network/client/network-device');
const { withServe } = require('./support/serve');
const { termios } = require('./support/termios');
const { scriptedServer, echoCommand } = require('./support/scripted-server');
const { COMMAND } = require('../../lib/network/protocol/rfc2217');

const { serial } = createWebApi(corvane, { openUrl: openNetworkDevice });

// Reads from the readable until `length` bytes have come.
async function readBytes(readable, length) {
  const reader = readable.getReader();
  let received = Buffer.alloc(0);
  try {
    while (received.length < length) {
      const { value, done } = await reader.read();
      if (done) throw new Error(`the readable ended after ${received.length} of ${length} bytes`);
      received = Buffer.concat([received, value]);
    }
  } finally {
    reader.releaseLock();
  }
  return received;
}

async function exchange(port, device) {
  const writer = port.writable.getWriter();
  await writer.write(new TextEncoder().encode('*IDN?\n'));
  writer.releaseLock();
  assert.equal((await device.readUntil('\n', { timeout: 10000 })).toString(), '*IDN?\n');
  device.write('CORVANE,REMOTE\n');
  assert.equal((await readBytes(port.readable, 15)).toString(), 'CORVANE,REMOTE\n');
}

test('over rfc2217://, open sends the settings, the streams carry the bytes and the signals reach the server', () => withServe([], async (server, device, served) => {
  const port = await serial.requestPort({ url: server.url });
  assert.equal(await serial.requestPort({ url: server.url }), port, 'the same SerialPort for the same URL');
  assert.deepEqual(port.getInfo(), {});
  await port.open({ baudRate: 57600, stopBits: 2 });
  try {
    // The server applied them to its device.
    const line = await termios(served);
    assert.deepEqual([line.baudRate, line.cstopb], [57600, true]);
    await exchange(port, device);
    await port.setSignals({ dataTerminalReady: false });
    // A pty has no modem lines: the server answers them low.
    assert.deepEqual(await port.getSignals(),
      { dataCarrierDetect: false, clearToSend: false, ringIndicator: false, dataSetReady: false });
  } finally {
    await port.close();
  }
  assert.equal(port.readable, null);
}));

test('over tcp://, the streams carry the bytes; the signals reject, having no remote control', () => withServe(['--raw'], async (server, device) => {
  const port = await serial.requestPort({ url: server.url });
  await port.open({ baudRate: 9600 });
  try {
    await exchange(port, device);
    await assert.rejects(port.getSignals(), { name: 'NetworkError' });
  } finally {
    await port.close();
  }
}));

test('a URL that names no server rejects open with a NetworkError, and the port stays closed', async () => {
  const port = await serial.requestPort({ url: 'rfc2217://127.0.0.1:1' });
  await assert.rejects(port.open({ baudRate: 9600 }), { name: 'NetworkError', message: /Connection refused/ });
  assert.equal(port.readable, null);
});

test('a remote port whose server goes away is a lost device: the read ends with a NetworkError, then readable and writable are null', async () => {
  // The server leaves DTR unanswered, as ser2net does on a pty: a request left unanswered is no loss.
  const server = await scriptedServer({ onCommand: (peer, command) => command.code === COMMAND.SET_CONTROL || echoCommand(peer, command) });
  const port = await serial.requestPort({ url: server.url });
  await port.open({ baudRate: 9600 });
  try {
    await assert.rejects(port.setSignals({ dataTerminalReady: false }), (error) => error.name === 'NetworkError' && error.cause.code === 'ETIMEDOUT');
    const reader = port.readable.getReader();
    server.peers[0].socket.write('still');
    assert.equal(Buffer.from((await reader.read()).value).toString(), 'still');
    reader.releaseLock();
    server.peers[0].socket.destroy();
    // The standard loop of the Web Serial API ends.
    const failures = [];
    for (let turns = 0; port.readable && turns < 10; turns++) {
      const reader = port.readable.getReader();
      try {
        for (;;) if ((await reader.read()).done) break;
      } catch (error) {
        failures.push(error.name);
      } finally {
        reader.releaseLock();
      }
    }
    assert.deepEqual(failures, ['NetworkError']);
    assert.equal(port.readable, null);
    assert.equal(port.writable, null);
  } finally {
    await port.close();
    await server.close();
  }
});
