'use strict';
// What the simulated platform can force on a port's requests: a port closed
// and another opened under the same handle value before the requests have
// run, numbers that no open returned, drains that the device holds back. None
// of it may reach a device that is not the request's own, or keep the host
// from going on.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test, beforeEach } = require('node:test');
const { spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { port } = require('../support/port');
const simPath = path.join(__dirname, '..', 'support', 'sim.js');

beforeEach(() => sim.resetAfterTurn());

test('a request not yet run when its port closes never touches the port opened next under its value', async () => {
  sim.addDevice('COM1');
  sim.addDevice('COM3');
  for (let round = 0; round < 50; round++) {
    const a = await port.open('COM1');
    // The request threads are started but do nothing until released; the close's thread runs.
    sim.holdThreads(true);
    const read = callbackOf((cb) => corvane.read(a, Buffer.alloc(8), 0, 8, cb));
    const written = callbackOf((cb) => corvane.write(a, Buffer.from('for A'), cb));
    const drained = callbackOf((cb) => corvane.drain(a, cb));
    const broken = callbackOf((cb) => corvane.sendBreak(a, 1, cb));
    const flushed = callbackOf((cb) => corvane.flush(a, cb));
    sim.holdThreads(false, { releaseHeld: false });
    const closed = callbackOf((cb) => corvane.close(a, cb));
    await until(() => sim.counts().devices === 0, 5000, 'the handle to be closed');
    sim.setNextHandle(BigInt.asUintN(64, BigInt(a)));
    const c = await port.open('COM3');
    assert.equal(c, a, 'the new port has the old value');
    sim.feed('COM3', Buffer.from('for C'));
    sim.holdThreads(false);
    assert.deepEqual(messagesOf((await read).args),
      ['Reading from COM port (ReadIOCompletion): Operation aborted', undefined]);
    assert.deepEqual(messagesOf((await written).args),
      ['Writing to COM port (GetOverlappedResult): Operation aborted']);
    assert.deepEqual(messagesOf((await drained).args), ['Draining connection (FlushFileBuffers): Operation aborted']);
    assert.deepEqual(messagesOf((await broken).args), ['Sending a break (SetCommBreak): Operation aborted']);
    assert.deepEqual(messagesOf((await flushed).args), ['Flushing connection (PurgeComm): Operation aborted']);
    assert.deepEqual((await closed).args, [null]);
    assert.equal(sim.inputLength('COM3'), 5, `round ${round}: nothing read from the new port`);
    assert.equal(sim.output('COM3').length, 0, `round ${round}: nothing written to it`);
    assert.equal(sim.lines('COM3').brk, false, `round ${round}: no break on it`);
    await port.close(c);
    sim.feed('COM3', Buffer.alloc(0));
  }
});

test('a number that open did not return reaches no system call, for every fd function', async () => {
  sim.addDevice('COM1');
  const closed = await port.open('COM1');
  await port.close(closed);
  await new Promise(setImmediate);  // the close's thread is joined right after its callback
  sim.clearCalls();
  const cases = [
    ['close', (cb) => corvane.close(closed, cb), ['Closing connection (CloseHandle): Invalid handle']],
    ['flush', (cb) => corvane.flush(closed, cb), ['Flushing connection (PurgeComm): Invalid handle']],
    ['drain', (cb) => corvane.drain(closed, cb), ['Draining connection (FlushFileBuffers): Invalid handle']],
    ['update', (cb) => corvane.update(closed, { baudRate: 9600 }, cb), ['Update (GetCommState): Invalid handle']],
    ['set', (cb) => corvane.set(closed, {}, cb), ['Setting options on COM port (SetCommMask): Invalid handle']],
    ['get', (cb) => corvane.get(closed, cb),
      ['Getting control settings on COM port (GetCommModemStatus): Invalid handle']],
    ['getBaudRate', (cb) => corvane.getBaudRate(closed, cb), ['Getting baud rate (GetCommState): Invalid handle']],
    ['write', (cb) => corvane.write(closed, Buffer.from('x'), cb),
      ['Writing to COM port (WriteFileEx): Invalid handle']],
    ['read', (cb) => corvane.read(closed, Buffer.alloc(1), 0, 1, cb),
      ['Setting COM timeout (SetCommTimeouts): Invalid handle', undefined]],
    ['sendBreak', (cb) => corvane.sendBreak(closed, 1, cb), ['Sending a break (SetCommBreak): Invalid handle']],
  ];
  for (const [name, call, expected] of cases) {
    const { args } = await callbackOf(call);
    assert.deepEqual(messagesOf(args), expected, name);
    assert.deepEqual([args[0].code, args[0].errno], ['EBADF', 6], name);
  }
  assert.deepEqual(sim.calls(), [], 'no system call was made');
});

// Opens four simulated ports, holds their output and starts a drain on each.
const fourHeldDrains = `
  const sim = require(${JSON.stringify(simPath)});
  const corvane = require(${JSON.stringify(binaryPath)});
  const names = ['COM11', 'COM12', 'COM13', 'COM14'];
  const opened = (name) => new Promise((resolve, reject) => {
    sim.addDevice(name);
    corvane.open(name, { baudRate: 9600, dataBits: 8 }, (e, fd) => (e ? reject(e) : resolve(fd)));
  });
  async function holdFourDrains(onDrained) {
    const fds = await Promise.all(names.map(opened));
    fds.forEach((fd, i) => {
      sim.holdOutput(names[i], true);
      corvane.drain(fd, (...args) => onDrained(i, args));
    });
    await sim.until(() => names.every((name) => sim.pending(name) === 1), 5000);
    return fds;
  }`;

test('four drains held back leave the worker pool free; close ends each', async () => {
  const drains = [];
  const { holdFourDrains } = new Function('require', `${fourHeldDrains}; return { holdFourDrains };`)(require);
  const fds = await holdFourDrains((i, args) => drains.push([i, messagesOf(args)]));
  const text = await callbackOf((cb) => fs.readFile(__filename, 'utf8', cb));
  assert.equal(text.args[0], null, 'the worker pool still runs fs requests');
  for (const fd of fds) await port.close(fd);
  await until(() => drains.length === 4, 5000, 'every drain to end');
  const aborted = ['Draining connection (FlushFileBuffers): Operation aborted'];
  assert.deepEqual(drains.sort(), [0, 1, 2, 3].map((i) => [i, aborted]));
});

test('held drains do not keep a worker from terminating or the process from exiting', async () => {
  const worker = new Worker(`${fourHeldDrains}
    holdFourDrains(() => {}).then((fds) => require('node:worker_threads').parentPort.postMessage(fds));`,
  { eval: true });
  const fds = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await worker.terminate();
  // The ports that the worker opened are open in the whole process: this thread closes them.
  for (const fd of fds) await port.close(fd);

  const child = spawn(process.execPath, ['-e', `${fourHeldDrains}
    holdFourDrains(() => {}).then(() => { console.log('held'); process.exit(7); });`],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (data) => { output += data; });
  const status = await new Promise((resolve) => {
    const timer = setTimeout(() => { child.kill(); resolve('still running'); }, 20000);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
  assert.equal(output.trim(), 'held');
  assert.equal(status, 7, 'process.exit() ends the process while drains are held');
});
