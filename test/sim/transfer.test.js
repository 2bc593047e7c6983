'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { test, beforeEach } = require('node:test');
const { spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { freshPort } = require('../support/sim-port');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const { callsOf } = sim;

test('a partial completion is followed by a write of the rest', async () => {
  sim.setWriteLimit('COM1', 4);
  const data = Buffer.from('0123456789');
  const { args } = await callbackOf((cb) => corvane.write(fd, data, cb));
  assert.deepEqual(args, [null]);
  const writes = callsOf('WriteFileEx').map(([, handle, address, count]) => [address, count]);
  assert.deepEqual(writes.map(([address, count]) => [address - writes[0][0], count]), [[0, 10], [4, 6], [8, 2]]);
  assert.equal(sim.output('COM1').toString(), '0123456789');
});

test('a completion of 0 bytes is followed by a write of the same rest', async () => {
  sim.setWriteLimit('COM1', 0);
  let done = null;
  corvane.write(fd, Buffer.from('abc'), (...args) => { done = args; });
  await until(() => callsOf('WriteFileEx').length >= 3, 5000, 'repeated writes');
  sim.setWriteLimit('COM1', null);
  await until(() => done !== null, 5000, 'the write to end');
  assert.deepEqual(done, [null]);
  assert.ok(callsOf('WriteFileEx').every(([, , , count]) => count === 3));
  assert.equal(sim.output('COM1').toString(), 'abc');
});

test('a read takes the first byte, then at once what else is there, up to its count', async () => {
  const cases = [
    // waiting bytes, offset, count, expected count read
    ['abcde', 0, 3, 3],
    ['z', 2, 4, 1],
    ['q', 5, 1, 1],
  ];
  for (const [waiting, offset, count, expected] of cases) {
    fd = await freshPort('COM1');
    sim.feed('COM1', Buffer.from(waiting));
    const buffer = Buffer.from('..........');
    const { args } = await callbackOf((cb) => corvane.read(fd, buffer, offset, count, cb));
    assert.deepEqual(args, [null, expected], `${waiting} ${offset} ${count}`);
    const want = '.'.repeat(offset) + waiting.slice(0, expected) + '.'.repeat(10 - offset - expected);
    assert.equal(buffer.toString(), want, 'the Buffer outside the bytes read is left alone');
    const timeouts = callsOf('SetCommTimeouts').map(([, , t]) => t);
    if (expected === 1) {
      assert.deepEqual(timeouts, [[0, 0, 0, 0, 0]], 'nothing more wanted or waiting: no rest setting');
      assert.equal(callsOf('CreateEventA').length, 0, 'and no event');
      assert.equal(callsOf('ReadFile').length, 0, 'and no second read');
      assert.equal(callsOf('CloseHandle').length, 0, 'nor any handle closed');
    } else {
      assert.deepEqual(timeouts, [[0, 0, 0, 0, 0], [0xffffffff, 0, 0, 0, 0]]);
      assert.equal(callsOf('CreateEventA').length, 1);
      assert.deepEqual(callsOf('ReadFile').map(([, , , n]) => n), [count - 1], 'the rest, as much as waits');
    }
  }
  assert.deepEqual(sim.counts().events, 0, 'every event is closed');
});

test('each failing step before the first byte reports its label, with undefined as second argument', async () => {
  const steps = [
    [() => sim.fail('SetCommTimeouts', 6), 'Setting COM timeout (SetCommTimeouts): Invalid handle'],
    [() => sim.fail('ReadFileEx', 87), 'Reading from COM port (ReadFileEx): The parameter is incorrect'],
    [() => sim.fail('GetOverlappedResult', 31), 'Reading from COM port (GetOverlappedResult): Unknown error code 31'],
  ];
  for (const [arm, message] of steps) {
    fd = await freshPort('COM1');
    sim.feed('COM1', Buffer.from('abcdef'));
    arm();
    const { args } = await callbackOf((cb) => corvane.read(fd, Buffer.alloc(8), 0, 8, cb));
    assert.deepEqual(messagesOf(args), [message, undefined]);
  }
});

test('a failing step after the first byte keeps the byte: (null, 1), the byte in the Buffer', async () => {
  const steps = [
    ['ClearCommError', () => sim.fail('ClearCommError', 31)],
    ['the rest setting', () => sim.fail('SetCommTimeouts', 5, 1, 1)],
    ['CreateEventA', () => sim.fail('CreateEventA', 8)],
    ['ReadFile', () => sim.fail('ReadFile', 87)],
    ['the pending rest', () => { sim.pend('ReadFile'); sim.fail('GetOverlappedResult', 995, 1, 1); }],
  ];
  for (const [step, arm] of steps) {
    fd = await freshPort('COM1');
    sim.feed('COM1', Buffer.from('abcdef'));
    arm();
    const buffer = Buffer.from('........');
    const { args } = await callbackOf((cb) => corvane.read(fd, buffer, 2, 6, cb));
    assert.deepEqual(messagesOf(args), [null, 1], step);
    assert.equal(buffer.toString(), '..a.....', step);
  }
});

test('a line error shown after bytes ends that read with them; the next read fails with it, the one after reads on', async () => {
  const rows = [
    // CE_ flags, code, text
    [0x0004, 'CE_RXPARITY', 'Parity error'],
    [0x0008, 'CE_FRAME', 'Framing error'],
    [0x0002, 'CE_OVERRUN', 'Character buffer overrun'],
    [0x0001, 'CE_RXOVER', 'Input buffer overflow'],
    [0x0010 | 0x0008, 'CE_BREAK', 'Break received'],
  ];
  for (const [flags, code, text] of rows) {
    fd = await freshPort('COM1');
    sim.feed('COM1', Buffer.from('abc'));
    sim.addLineErrors('COM1', flags);
    const buffer = Buffer.alloc(8);
    const first = await callbackOf((cb) => corvane.read(fd, buffer, 0, 8, cb));
    assert.deepEqual(first.args, [null, 1], code);
    assert.equal(buffer[0], 0x61);
    const failed = await callbackOf((cb) => corvane.read(fd, buffer, 0, 8, cb));
    assert.deepEqual(messagesOf(failed.args), [`Reading from COM port (ClearCommError): ${text}`, undefined], code);
    assert.deepEqual({ ...failed.args[0] }, { code, errno: 0x20000000 + (flags & 0x0010 ? 0x0010 : flags), syscall: 'ClearCommError' });
    const after = await callbackOf((cb) => corvane.read(fd, buffer, 0, 8, cb));
    assert.deepEqual(after.args, [null, 2], code);
    assert.equal(buffer.subarray(0, 2).toString(), 'bc');
  }
});

test('a thread that cannot be started still calls back once and leaves nothing behind', async () => {
  const before = sim.counts();
  sim.fail('CreateThread', 8);
  const written = await callbackOf((cb) => corvane.write(fd, Buffer.from('x'), cb));
  assert.equal(written.args.length, 1);
  assert.match(written.args[0].message, /^Writing to COM port \(CreateThread\): Unknown error code 8$/);
  sim.fail('CreateThread', 8);
  const read = await callbackOf((cb) => corvane.read(fd, Buffer.alloc(1), 0, 1, cb));
  assert.deepEqual(messagesOf(read.args), ['Reading from COM port (CreateThread): Unknown error code 8', undefined]);
  assert.deepEqual(sim.counts(), before);
});

test('every transfer thread is joined and closed', async () => {
  const before = sim.counts();
  sim.feed('COM1', Buffer.from('abc'));
  await Promise.all([
    callbackOf((cb) => corvane.write(fd, Buffer.from('hello'), cb)),
    callbackOf((cb) => corvane.read(fd, Buffer.alloc(3), 0, 3, cb)),
  ]);
  // Each thread is joined right after its callback, in the same turn of the loop.
  await new Promise(setImmediate);
  assert.deepEqual(sim.counts(), before);
});

// Runs a script in a child node and resolves with its exit status, or
// 'running' if it has not exited after ms.
function exitsWithin(script, ms) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: 'inherit' });
    const timer = setTimeout(() => { child.kill(); resolve('running'); }, ms);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
}

test('a pending transfer keeps the process alive, a finished one does not', async () => {
  const withPort = (body) => `
    const sim = require(${JSON.stringify(path.join(__dirname, '..', 'support', 'sim.js'))});
    const corvane = require(${JSON.stringify(binaryPath)});
    sim.addDevice('COM1');
    corvane.open('COM1', { baudRate: 9600, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      ${body}
    });`;
  assert.equal(await exitsWithin(withPort(`corvane.write(fd, Buffer.from('x'), () => {});`), 5000), 0);
  const heldWrite = `sim.holdOutput('COM1', true); corvane.write(fd, Buffer.from('x'), () => {});`;
  assert.equal(await exitsWithin(withPort(heldWrite), 1000), 'running');
  assert.equal(await exitsWithin(withPort(`corvane.read(fd, Buffer.alloc(1), 0, 1, () => {});`), 1000), 'running');
  assert.equal(await exitsWithin(withPort(`sim.holdOutput('COM1', true); corvane.drain(fd, () => {});`), 1000),
    'running');
});

test('write and read work from a worker thread and call back there', async () => {
  sim.feed('COM1', Buffer.from('pong'));
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    corvane.write(workerData.fd, Buffer.from('ping'), (error) => {
      const buffer = Buffer.alloc(4);
      corvane.read(workerData.fd, buffer, 0, 4, (readError, count) => {
        parentPort.postMessage({ error, readError, count, text: buffer.toString() });
      });
    });`, { eval: true, workerData: { binaryPath, fd } });
  const [message] = await Promise.all([
    new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); }),
  ]);
  assert.deepEqual(message, { error: null, readError: null, count: 4, text: 'pong' });
  assert.equal(sim.output('COM1').toString(), 'ping');
  await worker.terminate();
});

test('writes made on two threads at once each go out whole, the rests of partial completions first', async () => {
  const size = 4096;
  for (let round = 0; round < 5; round++) {
    fd = await freshPort('COM1');
    sim.setWriteLimit('COM1', 7);
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const corvane = require(workerData.binaryPath);
      corvane.write(workerData.fd, Buffer.alloc(workerData.size, 0x42), (error) => parentPort.postMessage(error));`,
    { eval: true, workerData: { binaryPath, fd, size } });
    const fromWorker = new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
    const fromMain = callbackOf((cb) => corvane.write(fd, Buffer.alloc(size, 0x41), cb));
    assert.deepEqual([(await fromMain).args, await fromWorker], [[null], null]);
    await worker.terminate();
    const output = sim.output('COM1');
    assert.equal(output.length, 2 * size);
    let runs = 1;
    for (let i = 1; i < output.length; i++) if (output[i] !== output[i - 1]) runs += 1;
    assert.equal(runs, 2, `round ${round}: the bytes of the two writes interleave`);
    assert.ok(callsOf('WriteFileEx').length >= 2 * Math.ceil(size / 7), 'both went out in partial completions');
  }
});
