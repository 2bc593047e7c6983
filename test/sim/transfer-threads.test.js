'use strict';
// The threads that serve a port's requests, as the simulated platform shows them: a request that
// finds a thread serving its queue runs on that thread once the request before it has called
// back; a thread exits once its queue has nobody waiting for it; and close and a worker's teardown
// leave no thread behind, whoever made the thread.
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { freshPort } = require('../support/sim-port');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const turn = () => new Promise(setImmediate);
const write = (text) => callbackOf((cb) => corvane.write(fd, Buffer.from(text), cb));
const read = (count) => callbackOf((cb) => corvane.read(fd, Buffer.alloc(count), 0, count, cb));
// Requests made one after the other, each as soon as the one before has called back: in the
// microtasks that its callback runs, before that request has let go of its thread.
async function chained(requests) {
  const outcomes = [];
  let next = Promise.resolve();
  for (const request of requests) next = next.then(async () => outcomes.push((await request()).args));
  await next;
  return outcomes;
}

// The simulated threads that made the calls of op, in the order of the calls.
const threadsOf = (op) => sim.threadCalls().filter(([, name]) => name === op).map(([thread]) => thread);

// Each pattern of requests, and the threads it needs: the requests of one queue made before the
// one ahead has called back share its thread.
const patterns = [
  ['five writes in one tick', () => Promise.all(['a', 'b', 'c', 'd', 'e'].map(write)), 1],
  ['five writes, each in the callback of the one before', () => chained(['a', 'b', 'c', 'd', 'e'].map((t) => () => write(t))), 1],
  ['five reads, each in the callback of the one before', () => {
    sim.feed('COM1', Buffer.from('vwxyz'));
    return chained([1, 1, 1, 1, 1].map((n) => () => read(n)));
  }, 1],
  ['a write and a read at once: a thread for each queue', () => {
    sim.feed('COM1', Buffer.from('r'));
    return Promise.all([write('w'), read(1)]);
  }, 2],
  ['two writes with a turn of the loop between: the first thread has exited', async () => {
    await write('a');
    await turn();
    return write('b');
  }, 2],
  ['a write, a flush and a write in one tick: the flush waits on a thread of its own, which the write after it takes',
    () => Promise.all([write('a'), callbackOf((cb) => corvane.flush(fd, cb)), write('b')]), 2],
];

test('the requests of a queue made before the one ahead has called back share one thread, which exits when none waits', async () => {
  for (const [name, run, threads] of patterns) {
    fd = await freshPort('COM1');
    await run();
    await turn();
    assert.equal(threadsOf('CreateThread').length, threads, name);
    const exits = threadsOf('ExitThread');
    assert.deepEqual(exits.sort(), Array.from({ length: threads }, (_, i) => i + 1), `${name}: each thread exits once`);
    assert.equal(sim.counts().threads, 0, `${name}: every thread is joined`);
  }
});

test('one thread issues the writes made in one tick, one at a time, and runs their completion routines', async () => {
  sim.holdOutput('COM1', true);
  const writes = Promise.all(['one', 'two', 'three'].map(write));
  await until(() => sim.pending('COM1') === 1, 5000, 'the first write to be pending');
  assert.deepEqual([sim.counts().threads, threadsOf('CreateThread').length], [1, 1]);
  sim.holdOutput('COM1', false);
  assert.deepEqual((await writes).map(({ args }) => args), [[null], [null], [null]]);
  await turn();
  assert.equal(sim.output('COM1').toString(), 'onetwothree');
  const calls = sim.threadCalls().filter(([thread]) => thread !== 0);
  // WriteFileEx, the sleep its routine runs in, and GetOverlappedResult in the routine, three times.
  const steps = calls.filter(([, op]) => ['WriteFileEx', 'SleepEx', 'GetOverlappedResult'].includes(op));
  assert.deepEqual(steps.map(([thread, op]) => `${thread} ${op}`),
    Array(3).fill(['1 WriteFileEx', '1 SleepEx', '1 GetOverlappedResult']).flat());
  assert.deepEqual(calls.at(-1), [1, 'ExitThread', 0], 'the thread ends once the last write has called back');
  assert.equal(sim.counts().threads, 0);
});

// A worker whose writes wait on the port of the main thread, behind the main thread's write.
function writingWorker(gate) {
  return new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    parentPort.on('message', (text) => {
      corvane.write(workerData.fd, Buffer.from(text), (error) => {
        parentPort.postMessage(['written', text, error && error.message]);
        // Busy in JavaScript, with the write's request still on the queue, until let go.
        if (workerData.gate) Atomics.wait(workerData.gate, 0, 0);
      });
      parentPort.postMessage(['queued', text]);
    });`, { eval: true, workerData: { binaryPath, fd, gate } });
}

function messagesFrom(worker) {
  const messages = [];
  worker.on('message', (message) => messages.push(message));
  const seen = (kind, text) => messages.some(([k, t]) => k === kind && t === text);
  return { messages, next: (kind, text) => until(() => seen(kind, text), 5000, `${kind} ${text}`) };
}

test('a worker\'s write taken by the thread of the main thread\'s write calls back in the worker', async () => {
  const worker = writingWorker(null);
  const { messages, next } = messagesFrom(worker);
  try {
    sim.holdOutput('COM1', true);
    const first = write('main,');
    worker.postMessage('worker,');
    await next('queued', 'worker,');
    const last = write('main again');
    sim.holdOutput('COM1', false);
    assert.deepEqual([(await first).args, (await last).args], [[null], [null]]);
    await next('written', 'worker,');
    assert.deepEqual(messages.find(([kind]) => kind === 'written'), ['written', 'worker,', null]);
    assert.equal(sim.output('COM1').toString(), 'main,worker,main again');
    assert.deepEqual(threadsOf('WriteFileEx'), [1, 1, 1], 'all three on the thread the first write made');
    await until(() => sim.counts().threads === 0, 5000, 'the thread to exit');
    assert.equal(threadsOf('CreateThread').length, 1);
  } finally {
    await worker.terminate();
  }
});

for (const stage of ['waiting for the thread', 'in flight on the reused thread']) {
  test(`a worker terminated with its write ${stage} frees it without a callback; the thread goes on with the main thread's`, async () => {
    const worker = writingWorker(null);
    const { messages, next } = messagesFrom(worker);
    sim.holdOutput('COM1', true);
    // In flight: the device holds the worker's write too, taken right after the first one's callback.
    const first = callbackOf((cb) => corvane.write(fd, Buffer.from('main,'), (...args) => {
      if (stage !== 'waiting for the thread') sim.holdOutput('COM1', true);
      cb(...args);
    }));
    worker.postMessage('worker,');
    await next('queued', 'worker,');
    const last = write('main again');
    if (stage === 'waiting for the thread') {
      assert.equal(await worker.terminate(), 1);
      sim.holdOutput('COM1', false);
    } else {
      sim.holdOutput('COM1', false);
      assert.deepEqual((await first).args, [null]);
      await until(() => threadsOf('WriteFileEx').length === 2 && sim.pending('COM1') === 1, 5000,
        'the worker\'s write to be in flight');
      assert.equal(await worker.terminate(), 1);
      assert.equal(sim.callsOf('CancelIoEx').length, 1, 'its write is cancelled');
      sim.holdOutput('COM1', false);
    }
    assert.deepEqual([(await first).args, (await last).args], [[null], [null]]);
    assert.deepEqual(messages.filter(([kind]) => kind === 'written'), [], 'no callback in the worker');
    assert.equal(sim.output('COM1').toString(), 'main,main again');
    assert.equal(threadsOf('CreateThread').length, 1);
    assert.ok(threadsOf('WriteFileEx').every((thread) => thread === 1));
    await turn();
    assert.equal(sim.counts().threads, 0);
  });
}

test('close ends at once the requests waiting for a thread, also behind a worker busy in its write\'s callback', async () => {
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const worker = writingWorker(gate);
  const { next } = messagesFrom(worker);
  try {
    // The worker's write is done, its callback blocks: its thread waits for the request to leave.
    worker.postMessage('worker,');
    await next('written', 'worker,');
    sim.holdOutput('COM1', true);
    const order = [];
    const record = (label) => (...args) => order.push([label, ...messagesOf(args)]);
    corvane.write(fd, Buffer.from('queued'), record('write'));
    corvane.drain(fd, record('drain'));
    corvane.read(fd, Buffer.alloc(1), 0, 1, record('read'));
    await until(() => sim.pending('COM1') === 1, 5000, 'the read to wait');
    corvane.close(fd, record('close'));
    await until(() => order.length === 4, 5000, 'every callback, while the worker is still busy');
    assert.deepEqual(order.at(-1), ['close', null]);
    assert.deepEqual(order.slice(0, 3).sort(), [
      ['drain', 'Draining connection (FlushFileBuffers): Operation aborted'],
      ['read', 'Reading from COM port (ReadIOCompletion): Operation aborted', undefined],
      ['write', 'Writing to COM port (GetOverlappedResult): Operation aborted'],
    ]);
    assert.equal(sim.callsOf('WriteFileEx').length, 1, 'only the worker\'s write went out');
    assert.equal(sim.counts().devices, 0);
  } finally {
    Atomics.store(gate, 0, 1);
    Atomics.notify(gate, 0);
  }
  await until(() => sim.counts().threads === 0, 5000, 'the worker\'s thread to exit once its callback returns');
  await worker.terminate();
});
