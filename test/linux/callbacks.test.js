'use strict';
// A callback of a request that the loop context calls back (write, read, flush, drain,
// sendBreak, close, and any refused one) that throws. Their async context and receiver are
// shown in test/shared/callbacks.test.js.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { binaryPath } = require('../support/module');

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
