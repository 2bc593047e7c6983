'use strict';
// The Port where only the simulated platform shows it: back-pressure down to the device's own
// queue, the defaults in the device, writes held by the device, flush and drain around them, and
// failures of single Windows calls.
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const sim = require('../support/sim');
const { until } = require('../support/calls');
const { api } = require('../support/port-class-pairs');

const { Port } = api;

beforeEach(async () => {
  await sim.resetAfterTurn();
  for (const name of ['COM5', 'COM6']) sim.addDevice(name);
  sim.connect('COM5', 'COM6');
});

const readsOf = () => sim.callsOf('ReadFileEx').length;
const settle = (ms = 100) => new Promise((resolve) => setTimeout(resolve, ms));

test('Port.open writes the defaults into the device and raises DTR and RTS', async () => {
  const port = await Port.open('COM5');
  try {
    const dcb = sim.dcb('COM5');
    assert.deepEqual([dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits], [9600, 8, 0, 0]);
    assert.deepEqual(sim.lines('COM5'), { rts: true, dtr: true, brk: false });
    assert.equal(typeof port.fd, 'number');
    assert.equal(port.path, 'COM5');
  } finally {
    await port.close();
  }
  const lowered = await Port.open('COM5', { dtr: false, rts: false, parity: 'even', stopBits: 2, dataBits: 7 });
  const dcb = sim.dcb('COM5');
  assert.deepEqual([dcb.ByteSize, dcb.Parity, dcb.StopBits], [7, 2, 2]);
  assert.deepEqual(sim.lines('COM5'), { rts: false, dtr: false, brk: false });
  await lowered.close();
});

test('a failure after the device opened closes it again', async () => {
  const before = sim.counts().handles;
  sim.fail('SetCommMask', 5);
  await assert.rejects(Port.open('COM5'), { message: 'Setting options on COM port (SetCommMask): Access denied' });
  await new Promise(setImmediate);  // the close's thread is joined right after its callback
  assert.equal(sim.counts().handles, before);
});

function pattern(length) {
  const data = Buffer.alloc(length);
  for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 11)) & 0xff;
  return data;
}

test('a paused stream leaves the bytes in the device; they come in order once it flows again', async () => {
  const data = pattern(1 << 20);
  const port = await Port.open('COM6');
  try {
    // The Port's one wait for its lines is all that is pending while it reads nothing.
    await until(() => sim.pending('COM6') === 1, 5000, "the Port's wait for its lines");
    // Nobody wants bytes yet: no read.
    sim.feed('COM6', data);
    await settle();
    assert.equal(readsOf(), 0);

    const chunks = [];
    let total = 0;
    port.on('data', (chunk) => {
      chunks.push(chunk);
      total += chunk.length;
      if (chunks.length === 1) port.pause();
    });
    await until(() => chunks.length === 1 && sim.pending('COM6') === 1, 5000, 'the first chunk');
    const reads = readsOf();
    await settle();
    assert.equal(readsOf(), reads, 'no read while paused');
    assert.ok(sim.inputLength('COM6') > data.length / 2, `${sim.inputLength('COM6')} bytes left in the device`);

    port.resume();
    await until(() => total >= data.length, 20000, 'every byte');
    assert.ok(Buffer.concat(chunks).equals(data));
  } finally {
    await port.close();
  }
});

test('a stream whose buffer is full reads no more until a reader takes its bytes', async () => {
  const data = pattern(1 << 20);
  const port = await Port.open('COM6');
  try {
    await until(() => sim.pending('COM6') === 1, 5000, "the Port's wait for its lines");
    sim.feed('COM6', data);
    port.on('readable', () => {});
    await until(() => port.readableLength >= port.readableHighWaterMark && sim.pending('COM6') === 1, 5000, 'a full buffer');
    const reads = readsOf();
    await settle();
    assert.equal(readsOf(), reads, 'no read while the buffer is full');
    assert.ok(port.readableLength < port.readableHighWaterMark + 65536, `${port.readableLength} bytes buffered`);
    assert.ok(sim.inputLength('COM6') > data.length / 2, `${sim.inputLength('COM6')} bytes left in the device`);

    port.removeAllListeners('readable');
    assert.ok((await port.readExactly(data.length, { timeout: 20000 })).equals(data));
  } finally {
    await port.close();
  }
});

test('a line error is no failure of the device: the Port reads on, with every byte', async () => {
  const [port, peer] = [await Port.open('COM5'), await Port.open('COM6')];
  port.on('error', (error) => assert.fail(`the Port ended: ${error.message}`));
  try {
    sim.feed('COM5', Buffer.from('ab'));
    sim.addLineErrors('COM5', 0x0008);
    assert.equal((await port.readExactly(2, { timeout: 5000 })).toString(), 'ab');
    peer.write('cd');
    assert.equal((await port.readExactly(2, { timeout: 5000 })).toString(), 'cd');
    assert.equal(port.isOpen, true);
  } finally {
    await port.close();
    await peer.close();
  }
});

test('a failed write ends the Port with its Error; the write callback has it too', async () => {
  const port = await Port.open('COM5');
  const events = [];
  port.on('error', (error) => events.push(`error: ${error.message}`));
  port.on('close', () => events.push('close'));
  sim.fail('WriteFileEx', 5);
  const written = new Promise((resolve) => port.write('x', resolve));
  const error = await written;
  assert.equal(error.message, 'Writing to COM port (WriteFileEx): Access denied');
  await until(() => events.length === 2, 5000, 'error and close');
  assert.deepEqual(events, ['error: Writing to COM port (WriteFileEx): Access denied', 'close']);
  assert.equal(port.isOpen, false);
  assert.equal(sim.counts().handles, 0);
});

test('drain waits for the queued writes and then for the device', async () => {
  const port = await Port.open('COM5');
  try {
    await until(() => sim.pending('COM5') === 1, 5000, "the Port's wait for its lines");
    sim.holdOutput('COM5', true);
    const order = [];
    port.write('first', () => order.push('write'));
    const drained = port.drain().then(() => order.push('drain'));
    await until(() => sim.pending('COM5') === 2, 5000, 'the held write');
    await settle();
    assert.deepEqual(order, []);
    sim.holdOutput('COM5', false);
    await drained;
    assert.deepEqual(order, ['write', 'drain']);
    assert.equal(sim.output('COM5').toString(), 'first');
  } finally {
    await port.close();
  }
});

test("write returns false past the high-water mark while the device holds the output, and 'drain' follows", async () => {
  const port = await Port.open('COM5');
  try {
    await until(() => sim.pending('COM5') === 1, 5000, "the Port's wait for its lines");
    sim.holdOutput('COM5', true);
    const drained = new Promise((resolve) => port.once('drain', resolve));
    assert.equal(port.write(Buffer.alloc(100)), true);
    assert.equal(port.write(Buffer.alloc(port.writableHighWaterMark)), false);
    await until(() => sim.pending('COM5') === 2, 5000, 'the held write');
    sim.holdOutput('COM5', false);
    await drained;
    await port.drain();
    assert.equal(sim.output('COM5').length, 100 + port.writableHighWaterMark);
  } finally {
    await port.close();
  }
});

test('flush drops the write in progress and those queued before it, and the Port goes on', async () => {
  const port = await Port.open('COM5');
  try {
    const errors = [];
    port.on('error', (error) => errors.push(error));
    await until(() => sim.pending('COM5') === 1, 5000, "the Port's wait for its lines");
    sim.holdOutput('COM5', true);
    const callbacks = [];
    port.write('held', (error) => callbacks.push(['held', error ?? null]));
    port.write('queued', (error) => callbacks.push(['queued', error ?? null]));
    await until(() => sim.pending('COM5') === 2, 5000, 'the held write');
    await port.flush();
    sim.holdOutput('COM5', false);
    await new Promise((resolve) => port.write('after', resolve));
    assert.deepEqual(callbacks, [['held', null], ['queued', null]]);
    assert.equal(sim.output('COM5').toString(), 'after');
    assert.deepEqual(errors, []);
    assert.equal(port.isOpen, true);
  } finally {
    await port.close();
  }
});

test('close rejects with the failure of the device close, and the Port is closed all the same', async () => {
  const port = await Port.open('COM5');
  // Every CloseHandle fails while the Port closes: the handles of the threads that served it (open's
  // last request, the kept wait for the lines) are closed on the loop thread, before or after
  // close's thread closes the device, so a single fault could go to either.
  sim.fail('CloseHandle', 6, Infinity);
  try {
    await assert.rejects(port.close(), { message: 'Closing connection (CloseHandle): Invalid handle' });
  } finally {
    sim.clearFaults();
  }
  assert.equal(port.isOpen, false);
  await assert.rejects(port.close(), { message: 'Closing connection (CloseHandle): Invalid handle' });
});
