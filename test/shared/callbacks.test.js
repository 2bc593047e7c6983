'use strict';
// The callbacks of the requests that call back from the event loop outside any JavaScript (write,
// read, flush, drain, sendBreak, close, and a refused one): the async context and the receiver
// they run with, also when a garbage collection comes between the call and the callback: the
// async resource of a pending request is the module's to keep alive.
const assert = require('node:assert/strict');
const { AsyncLocalStorage } = require('node:async_hooks');
const { test } = require('node:test');
const { withoutNativeAsyncContext } = require('../support/runtimes');
const { collector } = require('../reliability/environment');
const { corvane } = require('../support/module');
const { nullModemPairs, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');

const [[nameA, nameB]] = nullModemPairs();

test('each callback runs in the async context of its call, with the receiver undefined', { skip: withoutNativeAsyncContext }, async () => {
  const storage = new AsyncLocalStorage();
  const collect = collector();
  // Resolves with what the callback saw: the store, its receiver and how many arguments it got.
  const inContext = (name, request) => storage.run(name, () => new Promise((resolve) => {
    request(function callback(...args) { resolve([storage.getStore(), this, args.length]); });
  }));
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  let closed = false;
  try {
    const rows = [
      ['write', (cb) => corvane.write(a, Buffer.from('x'), cb), 1],
      ['read', (cb) => corvane.read(b, Buffer.alloc(1), 0, 1, cb), 2],
      ['drain', (cb) => corvane.drain(a, cb), 1],
      ['flush', (cb) => corvane.flush(a, { input: false, output: false }, cb), 1],
      ['sendBreak', (cb) => corvane.sendBreak(a, 1, cb), 1],
      ['write to no port', (cb) => corvane.write(12345, Buffer.from('x'), cb), 1],
      ['read of no port', (cb) => corvane.read(12345, Buffer.alloc(1), 0, 1, cb), 2],
    ];
    // Every request is made before the collection, and none can call back before it.
    const pending = rows.map(([name, request]) => inContext(name, request));
    collect();
    const results = await Promise.all(pending);
    assert.deepEqual(results, rows.map(([name, , count]) => [name, undefined, count]));
    closed = true;
    const closes = [inContext('close a', (cb) => corvane.close(a, cb)),
      inContext('close b', (cb) => corvane.close(b, cb))];
    collect();
    assert.deepEqual(await Promise.all(closes), [['close a', undefined, 1], ['close b', undefined, 1]]);
  } finally {
    if (!closed) {
      await port.close(a);
      await port.close(b);
    }
  }
  await emptyPair(nameA, nameB);
});
