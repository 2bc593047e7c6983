'use strict';
// drain, sendBreak and close wait on threads of their own: with every thread of the host's worker
// pool blocked, they still call back.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');

const { links: [pathA, pathB] } = startPair();

// Blocks every thread of the pool: each opens a FIFO that has no writer until release() opens it.
function blockThePool(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pool-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const size = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const fifos = Array.from({ length: size }, (_, i) => path.join(dir, `fifo${i}`));
  for (const fifo of fifos) execFileSync('mkfifo', [fifo]);
  const blocked = fifos.map((fifo) => fs.promises.readFile(fifo));
  return async () => {
    for (const fifo of fifos) fs.closeSync(fs.openSync(fifo, 'w'));
    await Promise.all(blocked);
  };
}

test('with the worker pool blocked, write, drain, sendBreak and close call back', async (t) => {
  const a = await port.open(pathA);
  const b = await port.open(pathB);
  const release = blockThePool(t);
  try {
    for (const request of [(cb) => corvane.write(a, Buffer.from('bytes'), cb), (cb) => corvane.drain(a, cb),
      (cb) => corvane.sendBreak(a, 1, cb), (cb) => corvane.close(a, cb)]) {
      assert.deepEqual((await callbackOf(request)).args, [null], String(request));
    }
  } finally {
    await release();
    await port.ok((cb) => corvane.flush(b, cb));
    await port.close(b);
  }
});
