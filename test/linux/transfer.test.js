'use strict';
// write, read, flush and drain on real pseudo-terminal pairs where Linux shows more than the
// shared transfer tests (test/shared/transfer.test.js), and a device that goes away.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf, until } = require('../support/calls');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');

const { links: [pathA, pathB] } = startPair();

async function withPair(body, paths = [pathA, pathB]) {
  const a = await port.open(paths[0]);
  const b = await port.open(paths[1]);
  try {
    await body(a, b);
  } finally {
    await port.ok((cb) => corvane.flush(b, cb));
    await port.close(a);
    await port.close(b);
  }
}

test('a read whose Buffer was detached while it waited fails and writes nothing', async () => {
  await withPair(async (a, b) => {
    const arrayBuffer = new ArrayBuffer(16);
    const reading = callbackOf((cb) => corvane.read(b, new Uint8Array(arrayBuffer), 0, 16, cb), 10000);
    structuredClone(arrayBuffer, { transfer: [arrayBuffer] });
    assert.equal(arrayBuffer.byteLength, 0);
    const [read] = await Promise.all([reading, port.write(a, Buffer.from('xyz'))]);
    assert.deepEqual(messagesOf(read.args), ['Reading from port (read): the Buffer was detached', undefined]);
    // The bytes stay for the next read.
    assert.equal((await port.readExactly(b, 3)).toString(), 'xyz');
  });
});

test('flush ends pending writes with Operation canceled and leaves the port working', async () => {
  // A pair of its own: what socat had taken before the flush still comes out at the far end.
  await withPair(async (a, b) => {
    const pending = callbackOf((cb) => corvane.write(a, Buffer.alloc(8 << 20, 0x41), cb), 20000);
    const flushed = callbackOf((cb) => corvane.flush(a, cb), 20000);
    const [written, flush] = await Promise.all([pending, flushed]);
    assert.deepEqual(messagesOf(written.args), ['Writing to port (write): Operation canceled']);
    assert.deepEqual(flush.args, [null]);
    await port.write(a, Buffer.from('after'));
    let received = Buffer.alloc(0);
    while (!received.toString('latin1').endsWith('after')) received = Buffer.concat([received, await port.readExactly(b, 1)]);
    assert.ok(received.length < (8 << 20) + 5, 'the cancelled write did not go out whole');
    assert.equal(received.subarray(0, -5).every((byte) => byte === 0x41), true);
  }, startPair().links);
});

test('an input flush leaves a pending write going; an output flush ends it', async () => {
  await withPair(async (a) => {
    // Nobody reads the far end, so the write cannot finish by itself.
    let written = null;
    corvane.write(a, Buffer.alloc(8 << 20, 0x41), (...args) => { written = args; });
    assert.deepEqual((await callbackOf((cb) => corvane.flush(a, { output: false }, cb))).args, [null]);
    assert.equal(written, null, 'the write still pends after the input flush');
    const ended = until(() => written !== null, 20000, 'the write to end');
    assert.deepEqual((await callbackOf((cb) => corvane.flush(a, { input: false }, cb))).args, [null]);
    await ended;
    assert.deepEqual(messagesOf(written), ['Writing to port (write): Operation canceled']);
  }, startPair().links);
});

test('drain calls back with null once the output has left', async () => {
  await withPair(async (a, b) => {
    const [received, , drained] = await Promise.all([port.readExactly(b, 3), port.write(a, Buffer.from('abc')),
      callbackOf((cb) => corvane.drain(a, cb))]);
    assert.deepEqual(drained.args, [null]);
    assert.equal(received.toString(), 'abc');
  });
});

test('the other end going away ends a pending read and a pending write with the device error', async () => {
  const pair = startPair();
  const fd = await port.open(pair.links[0]);
  const reading = callbackOf((cb) => corvane.read(fd, Buffer.alloc(8), 0, 8, cb), 20000);
  const writing = callbackOf((cb) => corvane.write(fd, Buffer.alloc(8 << 20, 0x41), cb), 20000);
  pair.child.kill('SIGKILL');
  const [read, written] = await Promise.all([reading, writing]);
  assert.equal(read.args.length, 2);
  assert.match(read.args[0].message, /^Reading from port \(read\): (Input\/output error|No such device or address)$/);
  assert.match(written.args[0].message, /^Writing to port \(write\): (Input\/output error|No such device or address)$/);
  // A read after the loss fails at once too; close still works.
  const again = await callbackOf((cb) => corvane.read(fd, Buffer.alloc(8), 0, 8, cb));
  assert.match(again.args[0].message, /^Reading from port \(read\): /);
  await port.close(fd);
});
