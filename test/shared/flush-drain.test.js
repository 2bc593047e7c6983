'use strict';
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { test } = require('node:test');
const { withoutNativeAsyncContext } = require('../support/runtimes');
const { corvane } = require('../support/module');
const { callbackOf, assertThrowsTypeError, neverCalled } = require('../support/calls');
const { nullModemPairs } = require('../support/null-modem');
const { noPort } = require('../support/texts');

const [[portA]] = nullModemPairs();

async function openPort(path) {
  const { args } = await callbackOf((cb) => corvane.open(path, { baudRate: 9600, dataBits: 8 }, cb));
  assert.equal(args[0], null, `open ${path}: ${args[0]}`);
  return args[1];
}

test('flush and drain of an open port call back with null alone', async () => {
  const fd = await openPort(portA);
  try {
    for (const fn of [corvane.flush, corvane.drain]) {
      const { args, receiver } = await callbackOf((cb) => fn(fd, cb));
      assert.deepEqual(args, [null]);
      assert.equal(receiver, undefined);
    }
  } finally {
    await callbackOf((cb) => corvane.close(fd, cb));
  }
});

test('flush and drain of a handle that is no port call back with one Error coded EBADF', async () => {
  for (const [fn, { message }] of [[corvane.flush, noPort.flush], [corvane.drain, noPort.drain]]) {
    const { args } = await callbackOf((cb) => fn(12345, cb));
    assert.equal(args.length, 1);
    assert.ok(args[0] instanceof Error);
    assert.equal(args[0].message, message);
    assert.deepEqual({ ...args[0] }, { code: 'EBADF', errno: noPort.errno });
  }
});

test('the requests are tracked under their resource names', { skip: withoutNativeAsyncContext }, async () => {
  const types = [];
  const hook = asyncHooks.createHook({ init(id, type) { if (type.startsWith('corvane:')) types.push(type); } });
  hook.enable();
  try {
    await callbackOf((cb) => corvane.flush(12345, cb));
    await callbackOf((cb) => corvane.drain(12345, cb));
  } finally {
    hook.disable();
  }
  assert.deepEqual(types, ['corvane:FlushBaton', 'corvane:DrainBaton']);
});

test('wrong arguments throw at once and never call back', () => {
  for (const fn of [corvane.flush, corvane.drain]) {
    assertThrowsTypeError(() => fn('3', neverCalled()), 'First argument must be an int');
    assertThrowsTypeError(() => fn(), 'First argument must be an int');
    assertThrowsTypeError(() => fn(3), 'Second argument must be a function');
  }
  assertThrowsTypeError(() => corvane.drain(3, {}), 'Second argument must be a function');
  // flush also takes the queues to empty before its callback.
  assertThrowsTypeError(() => corvane.flush(3, {}), 'Third argument must be a function');
  assertThrowsTypeError(() => corvane.flush(3, { input: true }, 'cb'), 'Third argument must be a function');
  assertThrowsTypeError(() => corvane.flush(3, null, neverCalled()), 'Second argument must be a function');
});

test('flush of one queue or none calls back with null alone, and so does an unknown fd with its Error', async () => {
  const fd = await openPort(portA);
  try {
    for (const queues of [{ input: false }, { output: false }, { input: false, output: false }, {}]) {
      const { args } = await callbackOf((cb) => corvane.flush(fd, queues, cb));
      assert.deepEqual(args, [null], JSON.stringify(queues));
    }
  } finally {
    await callbackOf((cb) => corvane.close(fd, cb));
  }
  const { args } = await callbackOf((cb) => corvane.flush(12345, { input: false }, cb));
  assert.equal(args[0].code, 'EBADF');
});
