'use strict';
// One port used from several threads: each port has one queue for the whole process, so a write
// is whole whatever thread made it; and close waits for no other thread's JavaScript.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs } = require('../support/null-modem');
const { port } = require('../support/port-promises');

const [[nameA, nameB]] = nullModemPairs();

// A worker that runs body with corvane, parentPort and workerData in scope.
function startWorker(body, workerData) {
  return new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    ${body}`, { eval: true, workerData: { binaryPath, ...workerData } });
}

const nextMessage = (worker) => new Promise((resolve, reject) => {
  worker.once('message', resolve);
  worker.once('error', reject);
});

// The number of runs of equal bytes.
function runsOf(bytes) {
  let runs = bytes.length > 0 ? 1 : 0;
  for (let i = 1; i < bytes.length; i++) if (bytes[i] !== bytes[i - 1]) runs += 1;
  return runs;
}

test('1 MiB writes from two worker threads on one port go out whole: 2 runs of bytes, 20 times', async () => {
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  const workers = ['A', 'B'].map((letter) => startWorker(`
    const bytes = Buffer.alloc(1 << 20, workerData.letter.charCodeAt(0));
    parentPort.on('message', () => corvane.write(workerData.fd, bytes, (error) => parentPort.postMessage(error && error.message)));
    parentPort.postMessage('ready');`, { fd: a, letter }));
  try {
    assert.deepEqual(await Promise.all(workers.map(nextMessage)), ['ready', 'ready']);
    for (let round = 0; round < 20; round++) {
      const written = Promise.all(workers.map(nextMessage));
      for (const worker of workers) worker.postMessage('write');
      const [received, errors] = await Promise.all([port.readExactly(b, 2 << 20), written]);
      assert.deepEqual(errors, [null, null], `round ${round}`);
      assert.equal(runsOf(received), 2, `round ${round}: each write whole`);
    }
  } finally {
    await Promise.all(workers.map((worker) => worker.terminate()));
    await port.close(a);
    await port.close(b);
  }
});

test('close calls back while another thread that transferred on the port is busy in JavaScript', async () => {
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const release = () => {
    Atomics.store(gate, 0, 1);
    Atomics.notify(gate, 0);
  };
  // The worker keeps a read pending on the port, then blocks in JavaScript until released; then
  // it reads from the fd it is sent.
  const worker = startWorker(`
    corvane.read(workerData.fd, Buffer.alloc(8), 0, 8, (error) => parentPort.postMessage(['read', error && error.code]));
    parentPort.on('message', (fd) => {
      const buffer = Buffer.alloc(5);
      corvane.read(fd, buffer, 0, 5, (error, count) =>
        parentPort.postMessage(['read again', error && error.message, buffer.toString('latin1', 0, count)]));
    });
    corvane.write(workerData.fd, Buffer.from('w'), () => {
      parentPort.postMessage(['blocking']);
      Atomics.wait(workerData.gate, 0, 0);
    });`, { fd: a, gate });
  const messages = [];
  const until = (kind) => new Promise((resolve, reject) => {
    const look = () => (messages.some(([seen]) => seen === kind) ? resolve() : null);
    worker.on('message', (message) => { messages.push(message); look(); });
    worker.once('error', reject);
    look();
  });
  let again = null;
  try {
    await until('blocking');
    // If close waited for the worker's loop, this would never call back.
    assert.deepEqual((await callbackOf((cb) => corvane.close(a, cb))).args, [null]);
    // Opened again while the worker is still busy: the system may hand out the same number.
    again = await port.open(nameA);
    release();
    await until('read');
    assert.deepEqual(messages.find(([kind]) => kind === 'read'), ['read', 'ECANCELED']);
    // The worker's loop reads from the port opened since, whatever its number.
    const readAgain = until('read again');
    worker.postMessage(again);
    // Bytes that come before the worker's read has started wait for it.
    await port.write(b, Buffer.from('fresh'));
    await readAgain;
    assert.deepEqual(messages.find(([kind]) => kind === 'read again'), ['read again', null, 'fresh']);
  } finally {
    release();
    await worker.terminate();
    if (again !== null) await port.close(again);
    await port.close(b);
  }
});
