'use strict';
// The callbacks of the requests that the loop context calls back (write, read, flush, drain,
// sendBreak, close, and any refused one): the async context and receiver they run with, and
// a callback that throws.
const assert = require('node:assert/strict');
const { AsyncLocalStorage } = require('node:async_hooks');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { corvane, binaryPath } = require('../support/module');
const { port } = require('../support/port');
const { ptyPair } = require('../support/pty-pairs');

const { links: [pathA, pathB] } = ptyPair();

test('each callback runs in the async context of its call, with the receiver undefined', async () => {
  const a = await port.open(pathA);
  const b = await port.open(pathB);
  try {
    const storage = new AsyncLocalStorage();
    const seen = (cb) => function callback(...args) { cb(storage.getStore(), this, args.length); };
    const rows = [
      ['write', (cb) => corvane.write(a, Buffer.from('x'), cb), 1],
      ['read', (cb) => corvane.read(b, Buffer.alloc(1), 0, 1, cb), 2],
      ['drain', (cb) => corvane.drain(a, cb), 1],
      ['flush', (cb) => corvane.flush(a, { input: false, output: false }, cb), 1],
      ['write to no port', (cb) => corvane.write(12345, Buffer.from('x'), cb), 1],
      ['read of no port', (cb) => corvane.read(12345, Buffer.alloc(1), 0, 1, cb), 2],
    ];
    const results = await Promise.all(rows.map(([name, request]) => storage.run(name,
      () => new Promise((resolve) => request(seen((...what) => resolve(what)))))));
    assert.deepEqual(results, rows.map(([name, , count]) => [name, undefined, count]));
  } finally {
    await port.close(a);
    await port.close(b);
  }
});

test('a callback that throws is reported once as uncaught; what it queued runs and the next request works', () => {
  const script = `
    const corvane = require(${JSON.stringify(binaryPath)});
    const seen = [];
    process.on('uncaughtException', (error) => {
      seen.push(error.message);
      corvane.write(12345, Buffer.from('x'), (next) => {
        seen.push(next.code);
        setImmediate(() => console.log(JSON.stringify(seen)));
      });
    });
    corvane.write(12345, Buffer.from('x'), () => {
      Promise.resolve().then(() => seen.push('microtask'));
      process.nextTick(() => seen.push('tick'));
      throw new Error('thrown by the callback');
    });
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
  assert.equal(child.status, 0, child.stderr);
  const seen = JSON.parse(child.stdout);
  assert.equal(seen[0], 'thrown by the callback');
  assert.deepEqual([...seen].sort(), ['EBADF', 'microtask', 'thrown by the callback', 'tick']);
});
