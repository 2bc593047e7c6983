'use strict';
// The Telnet and RFC 2217 rules of the rfc2217:// client that real servers do not show on
// demand, against a scripted server: options nobody knows, the server's flow control, the purge
// of a flush, and the modem state.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { scriptedServer, until, echoCommand } = require('./support/scripted-server');
const { COMMAND, CONTROL, MODEM, SERVER, comPortCommand } = require('../../lib/network/protocol/rfc2217');
const { IAC, WILL, WONT, DO, DONT, SB, SE } = require('../../lib/network/protocol/telnet');
const { openNetworkDevice } = require('../../lib/network/client/network-device');

async function withServer(onCommand, body) {
  const server = await scriptedServer({ onCommand });
  const port = await api.Port.open(server.url);
  try {
    await body(port, server.peers[0]);
  } finally {
    await port.close();
    await server.close();
  }
}

test('options the client does not know are refused and never reach the data; 0xFF doubled is one byte', () => withServer(echoCommand, async (port, peer) => {
  peer.send([IAC, WILL, 24, 0x61, IAC]);
  peer.send([IAC, 0x62, IAC, DO, 31, IAC, SB, 24, 1, IAC, SE, 0x63, IAC, 241, 0x64, IAC, WILL, 1]);
  assert.deepEqual([...await port.readExactly(5, { timeout: 5000 })], [0x61, 0xff, 0x62, 0x63, 0x64]);
  await until(peer, () => peer.negotiations.some(([verb, option]) => verb === DONT && option === 1));
  const answers = peer.negotiations.filter(([, option]) => [24, 31, 1].includes(option));
  assert.deepEqual(answers, [[DONT, 24], [WONT, 31], [DONT, 1]]);
}));

test("the server's FLOWCONTROL-SUSPEND holds the data, and the commands called after it, until RESUME; flush drops what it held", () => withServer(echoCommand, async (port, peer) => {
  const suspend = comPortCommand(SERVER + COMMAND.FLOWCONTROL_SUSPEND);
  const resume = comPortCommand(SERVER + COMMAND.FLOWCONTROL_RESUME);
  peer.socket.write(suspend);
  // Its answer comes after the suspension has reached the client.
  await port.getBaudRate();
  port.write('dropped');
  await port.flush();
  port.write('held');
  const answered = port.getBaudRate();
  // The refusal of an option overtakes what is held: had 'held' gone out, it would be before it.
  peer.send([IAC, WILL, 24]);
  await until(peer, () => peer.negotiations.some(([verb, option]) => verb === DONT && option === 24));
  assert.equal(peer.data().length, 0, 'nothing of the data went out while suspended');
  peer.socket.write(resume);
  await answered;
  assert.equal(peer.data().toString(), 'held');
  // The purge went at once; the request called after 'held' went after it.
  const order = peer.received.map((item) => (Buffer.isBuffer(item) ? item.toString() : item.code));
  assert.deepEqual(order.slice(-4), [COMMAND.SET_BAUDRATE, COMMAND.PURGE_DATA, 'held', COMMAND.SET_BAUDRATE]);
}));

test("flush discards what arrives before the server's purge answer, and keeps what follows it", () => {
  const onCommand = (peer, command) => {
    if (command.code !== COMMAND.PURGE_DATA) return echoCommand(peer, command);
    peer.socket.write(Buffer.concat([Buffer.from('old'), comPortCommand(SERVER + COMMAND.PURGE_DATA, command.value), Buffer.from('new')]));
  };
  return withServer(onCommand, async (port, peer) => {
    await port.flush();
    assert.equal(peer.commands.find((command) => command.code === COMMAND.PURGE_DATA).value, 3, 'both buffers');
    assert.equal((await port.readExactly(3, { timeout: 5000 })).toString(), 'new');
  });
});

test('a device flush of one queue has the server purge that buffer alone, and keeps the other', async () => {
  const server = await scriptedServer({
    onCommand: (peer, command) => {
      if (command.code !== COMMAND.PURGE_DATA) return echoCommand(peer, command);
      peer.socket.write(Buffer.concat([Buffer.from('old'), comPortCommand(SERVER + COMMAND.PURGE_DATA, command.value)]));
    },
  });
  const device = await openNetworkDevice(server.url);
  try {
    await device.flush({ input: true, output: false });
    await device.flush({ input: false, output: true });
    await device.flush({ input: false, output: false });
    assert.deepEqual(server.peers[0].commands.filter((command) => command.code === COMMAND.PURGE_DATA).map((c) => c.value), [1, 2]);
    // The 'old' before the input's purge answer is dropped; the one before the output's stays.
    const buffer = Buffer.alloc(16);
    const read = await new Promise((resolve) => device.read(buffer, (...args) => resolve(args)));
    assert.deepEqual([read[0], buffer.subarray(0, read[1]).toString()], [null, 'old']);
  } finally {
    await device.close();
    await server.close();
  }
});

test('get resolves with the modem lines of the last NOTIFY-MODEMSTATE', () => {
  const onCommand = (peer, command) => {
    echoCommand(peer, command);
    if (command.code === COMMAND.SET_MODEMSTATE_MASK) peer.answer(COMMAND.NOTIFY_MODEMSTATE, MODEM.CTS | MODEM.CD | MODEM.RI | MODEM.DELTA_CTS);
  };
  return withServer(onCommand, async (port, peer) => {
    assert.deepEqual(await port.get(), { cts: true, dsr: false, dcd: true, lowLatency: false, ri: true });
    peer.answer(COMMAND.NOTIFY_MODEMSTATE, MODEM.DSR);
    await port.getBaudRate();
    assert.deepEqual(await port.get(), { cts: false, dsr: true, dcd: false, lowLatency: false, ri: false });
  });
});

test('a request takes its place after the writes called before it, and a break holds back the writes after it, as on a local port', () => withServer(echoCommand, async (port, peer) => {
  port.write(Buffer.alloc(1 << 20, 0x41));
  port.write('tail');
  await port.update({ baudRate: 57600 });
  const order = () => peer.received.map((item) => (Buffer.isBuffer(item) ? item.toString().slice(-4) : item.code === COMMAND.SET_CONTROL ? item.value : item.code));
  assert.equal(peer.data().length, (1 << 20) + 4, 'every byte before the answer');
  assert.deepEqual(order().slice(-2), ['tail', COMMAND.SET_BAUDRATE], 'the command after the data');
  const broken = port.sendBreak(20);
  port.write('next');
  await broken;
  await until(peer, () => peer.data().length === (1 << 20) + 8);
  assert.deepEqual(order().slice(-3), [CONTROL.BREAK_ON, CONTROL.BREAK_OFF, 'next']);
}));
