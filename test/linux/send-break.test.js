'use strict';
// sendBreak on Linux: TIOCSBRK, a wait, TIOCCBRK, in its place in the port's output. On this
// kernel a pseudo-terminal takes the break requests and carries nothing of them to the other end
// (not even with BRKINT or PARMRK there): the peer's bytes show that the break sits between the
// writes around it and adds none. The double's log shows the calls themselves.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');
const { withDouble, linesOf } = require('./doubles/with-double');

const { links: [pathA, pathB] } = startPair();
const OPEN = { baudRate: 9600, dataBits: 8 };
const CANCELED = 'Sending a break (TIOCSBRK): Operation canceled';

test('a break goes out after the writes before it have drained, and the writes after it wait for its end', (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', OPEN],
    ['together', [['write', 'before'], ['sendBreak', 30], ['write', 'after']]], ['close']]);
  assert.deepEqual(outcomes.slice(1), [[[0, null], [1, null], [2, null]], [null]]);
  assert.deepEqual(linesOf(log, 'write', 'TCSBRK', 'TIOCSBRK', 'TIOCCBRK'),
    ['write 6', 'TCSBRK 1', 'TIOCSBRK', 'TIOCCBRK', 'write 5']);
});

test('close ends a break in progress: the line is released, the break calls back canceled', (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', OPEN], ['break-then-close', 600000]]);
  assert.deepEqual(outcomes.slice(1), [[CANCELED], [null]]);
  assert.deepEqual(linesOf(log, 'TIOCSBRK', 'TIOCCBRK'), ['TIOCSBRK', 'TIOCCBRK']);
});

test('on a pseudo-terminal a break calls back with null; close ends a long one; a closed fd is refused', async () => {
  const a = await port.open(pathA, OPEN);
  const b = await port.open(pathB, OPEN);
  try {
    assert.deepEqual((await callbackOf((cb) => corvane.sendBreak(a, 5, cb))).args, [null]);
    const breaking = callbackOf((cb) => corvane.sendBreak(a, 600000, cb));
    const writing = callbackOf((cb) => corvane.write(a, Buffer.from('never'), cb));
    await port.close(a);
    assert.deepEqual(messagesOf((await breaking).args), [CANCELED]);
    assert.deepEqual(messagesOf((await writing).args), ['Writing to port (write): Operation canceled']);
    const refused = await callbackOf((cb) => corvane.sendBreak(a, 5, cb));
    assert.deepEqual(messagesOf(refused.args), ['Sending a break (TIOCSBRK): Bad file descriptor']);
    assert.equal(refused.args[0].code, 'EBADF');
  } finally {
    await port.close(b);
  }
});

// The process's threads, as the kernel lists them.
const threadCount = () => require('node:fs').readdirSync('/proc/self/task').length;
// Threads that Node.js or libuv may start meanwhile, for reasons of their own.
const OTHER_THREADS = 3;

test('drains and breaks hold no thread behind a write and share one when they run; a flush ends those waiting', async () => {
  const a = await port.open(pathA);
  const b = await port.open(pathB);
  try {
    const before = threadCount();
    // More than the pair takes while nobody reads b: the write stays at the head of a's output.
    const written = callbackOf((cb) => corvane.write(a, Buffer.alloc(4 << 20, 0x2e), cb));
    const drainOrBreak = (i, cb) => (i % 2 ? corvane.sendBreak(a, 1, cb) : corvane.drain(a, cb));
    const waiting = Array.from({ length: 2000 }, (_, i) => callbackOf((cb) => drainOrBreak(i, cb)));
    assert.ok(threadCount() - before <= OTHER_THREADS, `${threadCount() - before} threads more while 2000 wait behind the write`);
    await port.ok((cb) => corvane.flush(a, cb));
    const ended = await Promise.all([written, ...waiting]);
    assert.deepEqual(new Set(ended.slice(1).map(({ args: [error] }) => error && error.code)), new Set(['ECANCELED']));

    // Now they run, one after the other: the threads counted in each callback.
    let most = 0;
    const running = Array.from({ length: 200 }, (_, i) => callbackOf((cb) => drainOrBreak(i, (...args) => {
      most = Math.max(most, threadCount() - before);
      cb(...args);
    })));
    assert.deepEqual((await Promise.all(running)).map(({ args }) => args[0]), running.map(() => null));
    assert.ok(most <= 1 + OTHER_THREADS, `${most} threads more while 200 drains and breaks ran`);
  } finally {
    await port.close(a);
    await port.ok((cb) => corvane.flush(b, cb));
    await port.close(b);
  }
});
