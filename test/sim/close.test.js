'use strict';
// close on the simulated platform: what it cancels and closes, the order of its callback after the
// requests it ended on its own thread, and its thread of its own, off the worker pool.
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { freshPort } = require('../support/fresh-sim-port');
const { holdPool } = require('../support/busy-pool');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const { callsOf } = sim;
const aborted = (error) => ({ message: error.message, ...error });

test('close aborts a pending write and a read waiting for its first byte, with ECANCELED', async () => {
  sim.holdOutput('COM1', true);
  const writing = callbackOf((cb) => corvane.write(fd, Buffer.from('held'), cb));
  const reading = callbackOf((cb) => corvane.read(fd, Buffer.alloc(4), 0, 4, cb));
  await until(() => sim.pending('COM1') === 2, 5000, 'both transfers to be pending');
  const closing = callbackOf((cb) => corvane.close(fd, cb));
  const [written, read, closed] = await Promise.all([writing, reading, closing]);
  assert.deepEqual(aborted(written.args[0]), { message: 'Writing to COM port (GetOverlappedResult): Operation aborted',
    code: 'ECANCELED', errno: 995, syscall: 'GetOverlappedResult' });
  assert.deepEqual(aborted(read.args[0]), { message: 'Reading from COM port (ReadIOCompletion): Operation aborted',
    code: 'ECANCELED', errno: 995, syscall: 'ReadIOCompletion' });
  assert.deepEqual(read.args.slice(1), [undefined]);
  assert.deepEqual(closed.args, [null]);
  assert.equal(sim.counts().devices, 0);
  // The handle is closed only once both have ended on it.
  const ops = sim.calls().map(([op, handle]) => `${op} ${handle}`);
  assert.ok(ops.lastIndexOf(`GetOverlappedResult ${fd}`) < ops.indexOf(`CloseHandle ${fd}`), ops.join(', '));
});

test('close with nothing in flight closes at once, on a thread of its own; a second close fails', async () => {
  const first = await callbackOf((cb) => corvane.close(fd, cb));
  assert.deepEqual(first.args, [null]);
  // Its thread is joined right after the callback, in the same turn of the loop.
  await new Promise(setImmediate);
  // Whether its thread waits for a next request before it is told to exit depends on timing.
  const ops = sim.calls().filter(([op]) => !['SleepEx', 'ExitThread', 'WaitForSingleObject', 'WaitOnAddress'].includes(op));
  // The device's handle, then the thread's: woken to exit, joined and closed.
  assert.deepEqual(ops.map(([op]) => op), ['CreateThread', 'CloseHandle', 'WakeByAddressSingle', 'CloseHandle']);
  assert.deepEqual(ops[1], ['CloseHandle', fd]);
  assert.equal(sim.counts().threads, 0, 'its thread is joined and closed');
  const second = await callbackOf((cb) => corvane.close(fd, cb));
  assert.deepEqual(messagesOf(second.args), ['Closing connection (CloseHandle): Invalid handle']);
  assert.equal(second.args[0].code, 'EBADF');
});

test('without CancelIoEx close waits for a read to end by itself', async () => {
  sim.absent('CancelIoEx', true);
  const reading = callbackOf((cb) => corvane.read(fd, Buffer.alloc(1), 0, 1, cb));
  await until(() => sim.pending('COM1') === 1, 5000, 'the read to wait');
  let closed = null;
  corvane.close(fd, (...args) => { closed = args; });
  await until(() => callsOf('GetProcAddress').length > 0, 5000, 'the close to look for CancelIoEx');
  assert.equal(closed, null, 'the close waits for the read');
  assert.equal(sim.counts().devices, 1);
  sim.feed('COM1', Buffer.from('k'));
  assert.deepEqual((await reading).args, [null, 1]);
  await until(() => closed !== null, 5000, 'the close');
  assert.deepEqual(closed, [null]);
  assert.equal(callsOf('CancelIoEx').length, 0);
  assert.equal(sim.counts().devices, 0);
});

// Wine now and then answers a CancelIoEx with ERROR_NOT_FOUND while the write goes on; here the
// first tries find nothing and leave the transfer pending, so only a cancel tried again ends it.
const ERROR_NOT_FOUND = 1168;
for (const [name, start, args] of [
  ['write', (cb) => corvane.write(fd, Buffer.from('held'), cb),
    ['Writing to COM port (GetOverlappedResult): Operation aborted']],
  ['read', (cb) => corvane.read(fd, Buffer.alloc(4), 0, 4, cb),
    ['Reading from COM port (ReadIOCompletion): Operation aborted', undefined]],
]) {
  test(`close tries the cancel of a pending ${name} again until it ends`, async () => {
    sim.holdOutput('COM1', true);
    const transfer = callbackOf(start);
    await until(() => sim.pending('COM1') === 1, 5000, `the ${name} to be pending`);
    sim.fail('CancelIoEx', ERROR_NOT_FOUND, 3);
    const closed = await callbackOf((cb) => corvane.close(fd, cb));
    assert.deepEqual(closed.args, [null]);
    assert.deepEqual(messagesOf((await transfer).args), args);
    assert.ok(callsOf('CancelIoEx').length >= 4, 'the cancels that found nothing, then the one that took');
    assert.equal(sim.counts().devices, 0);
  });
}

// Each case leaves a read, a write and a drain on the port when close is called: not yet started
// (their threads held), or in flight on the device.
const closeCases = [
  ['not yet started', async () => {
    sim.holdThreads(true);
    return () => sim.holdThreads(false);
  }],
  ['in flight', async () => {
    sim.holdOutput('COM1', true);
    return () => {};
  }],
];

for (const [name, prepare] of closeCases) {
  test(`close calls back after the read, write and drain it ended on its own thread (${name})`, async () => {
    for (let round = 0; round < 10; round++) {
      fd = await freshPort('COM1');
      const release = await prepare();
      const order = [];
      const record = (label) => (error) => order.push([label, error && error.code]);
      corvane.read(fd, Buffer.alloc(4), 0, 4, record('read'));
      corvane.write(fd, Buffer.from('held'), record('write'));
      corvane.drain(fd, record('drain'));
      if (name === 'in flight') await until(() => sim.pending('COM1') === 2, 5000, 'the read and the write');
      const threads = sim.counts().threads;
      corvane.close(fd, record('close'));
      // Released once close has begun: it has called back, or it has a thread.
      await until(() => order.some(([label]) => label === 'close') || sim.counts().threads > threads, 5000,
        'the close to begin');
      release();
      await until(() => order.length === 4, 5000, 'every callback');
      assert.deepEqual(order.at(-1), ['close', null], `round ${round}: ${JSON.stringify(order)}`);
      assert.deepEqual(order.slice(0, 3).sort(), [['drain', 'ECANCELED'], ['read', 'ECANCELED'],
        ['write', 'ECANCELED']]);
    }
  });
}

test('close waits for no JavaScript of another thread; a read of a worker calls back there', async () => {
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    corvane.read(workerData.fd, Buffer.alloc(4), 0, 4, (error) => parentPort.postMessage(error.message));
    parentPort.postMessage('reading');
    // Busy until the main thread lets go: the read cannot call back meanwhile.
    Atomics.wait(workerData.gate, 0, 0);`, { eval: true, workerData: { binaryPath, fd, gate } });
  const messages = [];
  worker.on('message', (message) => messages.push(message));
  try {
    await until(() => messages.length === 1 && sim.pending('COM1') === 1, 5000, 'the worker read to wait');
    assert.deepEqual((await callbackOf((cb) => corvane.close(fd, cb), 10000)).args, [null]);
    assert.deepEqual(messages, ['reading'], 'the worker is still held');
  } finally {
    Atomics.store(gate, 0, 1);
    Atomics.notify(gate, 0);
  }
  await until(() => messages.length === 2, 5000, 'the worker read to call back');
  assert.equal(messages[1], 'Reading from COM port (ReadIOCompletion): Operation aborted');
  await worker.terminate();
});

test('close does not wait for the worker pool', async () => {
  const release = holdPool();
  try {
    const { args } = await callbackOf((cb) => corvane.close(fd, cb), 10000);
    assert.deepEqual(args, [null]);
  } finally {
    await release();
  }
});

test('a close whose thread cannot start fails and leaves the port open', async () => {
  sim.fail('CreateThread', 8);
  const failed = await callbackOf((cb) => corvane.close(fd, cb));
  assert.deepEqual(messagesOf(failed.args), ['Closing connection (CreateThread): Unknown error code 8']);
  assert.deepEqual((await callbackOf((cb) => corvane.getBaudRate(fd, cb))).args, [null, { baudRate: 115200 }]);
  assert.deepEqual((await callbackOf((cb) => corvane.close(fd, cb))).args, [null]);
  await new Promise(setImmediate);
  assert.equal(sim.counts().handles, 0);
});

test('a worker terminated while its close waits for one of its own requests goes away; the port is closed', async () => {
  const before = sim.counts();
  // The worker's read gets a thread that does nothing yet; its close runs.
  sim.holdThreads(true);
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    corvane.read(workerData.fd, Buffer.alloc(4), 0, 4, () => {});
    parentPort.once('message', () => {
      corvane.close(workerData.fd, () => {});
      parentPort.postMessage('closing');
    });
    parentPort.postMessage('reading');`, { eval: true, workerData: { binaryPath, fd } });
  const next = () => new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  assert.equal(await next(), 'reading');
  sim.holdThreads(false, { releaseHeld: false });
  worker.postMessage('close');
  assert.equal(await next(), 'closing');
  await until(() => sim.counts().devices === before.devices - 1, 5000, 'the handle to be closed');
  const terminated = worker.terminate();
  sim.holdThreads(false);
  assert.equal(await terminated, 1);
  await until(() => sim.counts().threads === 0, 5000, 'every thread to be joined');
  assert.deepEqual(sim.counts(), { ...before, handles: before.handles - 1, devices: before.devices - 1 });
});
