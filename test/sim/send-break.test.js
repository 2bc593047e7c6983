'use strict';
// sendBreak on the simulated platform: its place in the port's output queue, its calls, the ends
// that close and flush give it, and the label of each failing step.
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { test, beforeEach } = require('node:test');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { freshPort } = require('../support/fresh-sim-port');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const LONG = 3600000;
const BREAK_STEPS = ['CreateEventA', 'WriteFileEx', 'FlushFileBuffers', 'SetCommBreak', 'WaitForSingleObject',
  'ClearCommBreak'];
// The calls of the break and of the writes around it; the waits for threads are left out.
const breakSteps = () => sim.calls()
  .filter(([op, , timeout]) => BREAK_STEPS.includes(op) && (op !== 'WaitForSingleObject' || timeout !== 0xffffffff))
  .map(([op, handle, ...rest]) => {
    if (op === 'WriteFileEx') return [op, rest[1]];
    if (op === 'WaitForSingleObject') return [op, rest[0]];
    return op === 'CreateEventA' ? [op] : [op, handle];
  });

test('a break follows the writes before it and their drain; the writes after it wait for its end', async () => {
  sim.holdOutput('COM1', true);
  const order = [];
  corvane.write(fd, Buffer.from('abc'), (error) => order.push(['abc', error]));
  corvane.sendBreak(fd, 20, (...args) => order.push(['break', ...args]));
  corvane.write(fd, Buffer.from('after'), (error) => order.push(['after', error]));
  await until(() => sim.pending('COM1') === 1, 5000, 'the first write to be held');
  assert.equal(sim.lines('COM1').brk, false, 'no break while the write before it is held');
  sim.holdOutput('COM1', false);
  await until(() => order.length === 3, 5000, 'every callback');
  assert.deepEqual(order, [['abc', null], ['break', null], ['after', null]]);
  assert.deepEqual(breakSteps(), [
    ['WriteFileEx', 3], ['CreateEventA'], ['FlushFileBuffers', fd], ['SetCommBreak', fd],
    ['WaitForSingleObject', 20], ['ClearCommBreak', fd], ['WriteFileEx', 5],
  ]);
  assert.equal(sim.output('COM1').toString(), 'abcafter');
  assert.equal(sim.lines('COM1').brk, false);
  assert.deepEqual([sim.counts().events, sim.counts().threads], [0, 0]);
});

test('close ends a break in progress: the line is cleared, the break and the write after it abort', async () => {
  const breaking = callbackOf((cb) => corvane.sendBreak(fd, LONG, cb));
  const later = callbackOf((cb) => corvane.write(fd, Buffer.from('later'), cb));
  await until(() => sim.lines('COM1').brk, 5000, 'the break to begin');
  assert.equal(sim.output('COM1').length, 0, 'the write after the break waits for it');
  const closed = await callbackOf((cb) => corvane.close(fd, cb));
  assert.deepEqual(closed.args, [null]);
  const [broken, written] = await Promise.all([breaking, later]);
  assert.deepEqual({ message: broken.args[0].message, ...broken.args[0] }, {
    message: 'Sending a break (SetCommBreak): Operation aborted', code: 'ECANCELED', errno: 995,
    syscall: 'SetCommBreak' });
  assert.deepEqual(messagesOf(written.args), ['Writing to COM port (GetOverlappedResult): Operation aborted']);
  assert.equal(sim.lines('COM1').brk, false);
  const ops = sim.calls().map(([op, handle]) => `${op} ${handle}`);
  assert.ok(ops.indexOf(`ClearCommBreak ${fd}`) < ops.indexOf(`CloseHandle ${fd}`), ops.join(', '));
  assert.equal(sim.output('COM1').length, 0);
});

test('a flush ends the break called before it and clears the line; a break after it goes on', async () => {
  const breaking = callbackOf((cb) => corvane.sendBreak(fd, LONG, cb));
  await until(() => sim.lines('COM1').brk, 5000, 'the break to begin');
  const flushed = callbackOf((cb) => corvane.flush(fd, cb));
  const after = callbackOf((cb) => corvane.sendBreak(fd, 1, cb));
  assert.deepEqual(messagesOf((await breaking).args), ['Sending a break (SetCommBreak): Operation aborted']);
  assert.deepEqual((await flushed).args, [null]);
  assert.deepEqual((await after).args, [null]);
  assert.deepEqual(sim.callsOf('SetCommBreak').length, 2);
  assert.deepEqual(sim.callsOf('ClearCommBreak').length, 2);
  assert.equal(sim.lines('COM1').brk, false);
});

test('each failing step reports its label and code; a break that was set is cleared', async () => {
  const steps = [
    // fault, message, code, whether the break was set
    [['CreateEventA', 8], 'Sending a break (CreateEventA): Unknown error code 8', 'ENOMEM', false],
    [['FlushFileBuffers', 31], 'Sending a break (FlushFileBuffers): Unknown error code 31', 'EIO', false],
    [['SetCommBreak', 50], 'Sending a break (SetCommBreak): Unknown error code 50', 'ERROR_NOT_SUPPORTED', false],
    [['WaitForSingleObject', 6], 'Sending a break (WaitForSingleObject): Invalid handle', 'EBADF', true],
    [['ClearCommBreak', 1167], 'Sending a break (ClearCommBreak): Unknown error code 1167', 'EIO', true],
  ];
  for (const [[op, code], message, name, set] of steps) {
    fd = await freshPort('COM1');
    sim.fail(op, code);
    const { args } = await callbackOf((cb) => corvane.sendBreak(fd, 1, cb));
    assert.deepEqual([args.length, args[0].message, args[0].code, args[0].errno], [1, message, name, code], op);
    assert.equal(sim.callsOf('SetCommBreak').length, op === 'CreateEventA' || op === 'FlushFileBuffers' ? 0 : 1, op);
    assert.equal(sim.callsOf('ClearCommBreak').length, set ? 1 : 0, op);
    assert.equal(sim.counts().events, 0, `${op}: the event is closed`);
  }
});

test('a break on a number that names no port calls back EBADF, as corvane:SendBreakBaton', async () => {
  const types = [];
  const hook = asyncHooks.createHook({ init(id, type) { if (type.startsWith('corvane:')) types.push(type); } });
  await callbackOf((cb) => corvane.close(fd, cb));
  await new Promise(setImmediate);  // the close's thread is joined right after its callback
  sim.clearCalls();
  hook.enable();
  let result;
  try {
    result = await callbackOf((cb) => corvane.sendBreak(fd, 250, cb));
  } finally {
    hook.disable();
  }
  assert.deepEqual(messagesOf(result.args), ['Sending a break (SetCommBreak): Invalid handle']);
  assert.deepEqual({ ...result.args[0] }, { code: 'EBADF', errno: 6 });
  assert.deepEqual(types, ['corvane:SendBreakBaton']);
  assert.deepEqual(sim.calls(), []);
});

test('a worker terminated during its break goes away; the line is cleared and the port works on', async () => {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    corvane.sendBreak(workerData.fd, workerData.long, () => {});
    parentPort.postMessage('breaking');`, { eval: true, workerData: { binaryPath, fd, long: LONG } });
  await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await until(() => sim.lines('COM1').brk, 5000, 'the break to begin');
  assert.equal(await worker.terminate(), 1);
  assert.equal(sim.lines('COM1').brk, false);
  assert.deepEqual((await callbackOf((cb) => corvane.sendBreak(fd, 1, cb))).args, [null]);
  await new Promise(setImmediate);  // its thread is joined right after its callback
  assert.equal(sim.counts().threads, 0);
});
