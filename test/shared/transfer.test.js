'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs, untilPending } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { noPort } = require('../support/texts');

const [[nameA, nameB]] = nullModemPairs();

const withPair = (body) => port.withOpen([nameA, nameB], body);

// 16 MiB each way: more than the pseudo-terminals and socat buffer, so that writes wait for the
// reader at the other end; the sizes make a write end inside another's bytes.
test('16 MiB in writes of mixed sizes arrive byte-exact and in order, both ways at once', async () => {
  await withPair(async (a, b) => {
    const data = Buffer.alloc(16 << 20);
    for (let i = 0; i < data.length; i++) data[i] = (i * 31 + (i >> 11)) & 0xff;
    const sizes = [1, 7, 4096, 65536, 3, 250000, 4 << 20];
    const send = async (fd) => {
      for (let offset = 0, i = 0; offset < data.length; i++) {
        const size = Math.min(sizes[i % sizes.length], data.length - offset);
        assert.equal(await port.write(fd, data.subarray(offset, offset + size), 60000), undefined);
        offset += size;
      }
    };
    const [toB, toA] = await Promise.all([port.readExactly(b, data.length, 60000),
      port.readExactly(a, data.length, 60000), send(a), send(b)]);
    assert.ok(toB.equals(data), 'a to b unchanged and in order');
    assert.ok(toA.equals(data), 'b to a unchanged and in order');
  });
});

test('writes go out in call order, and the caller may reuse a Buffer at once', async () => {
  await withPair(async (a, b) => {
    const buffer = Buffer.from('first-');
    const writes = [port.write(a, buffer), port.write(a, Buffer.alloc(100000, 0x2e)), port.write(a, Buffer.from('-last'))];
    buffer.fill(0x58);  // after the call: the bytes sent are the ones it had
    const received = await port.readExactly(b, 6 + 100000 + 5);
    await Promise.all(writes);
    assert.equal(received.toString('latin1', 0, 6), 'first-');
    assert.equal(received.toString('latin1', 100006), '-last');
    assert.equal(received.subarray(6, 100006).every((byte) => byte === 0x2e), true);
  });
});

// How the bytes are split among the reads depends on how they arrive; their order and places
// do not.
test('reads are served in call order; each takes what has arrived, up to its count, at its offset', async () => {
  await withPair(async (a, b) => {
    const buffers = [Buffer.from('........'), Buffer.from('........'), Buffer.from('........')];
    const order = [];
    const reads = buffers.map((buffer, i) => callbackOf((cb) => corvane.read(b, buffer, 2, 4, (...args) => {
      order.push(i);
      cb(...args);
    }), 10000));
    await untilPending(nameB);
    await port.write(a, Buffer.from('abcdefghij'));
    const results = await Promise.all(reads);
    assert.deepEqual(order, [0, 1, 2]);
    const counts = results.map(({ args }) => {
      assert.equal(args.length, 2);
      assert.equal(args[0], null);
      assert.ok(args[1] >= 1 && args[1] <= 4, `read ${args[1]} bytes`);
      return args[1];
    });
    const taken = buffers.map((buffer, i) => buffer.toString('latin1', 2, 2 + counts[i])).join('');
    const rest = await port.readExactly(b, 10 - taken.length);
    assert.equal(taken + rest.toString('latin1'), 'abcdefghij');
    for (const [i, buffer] of buffers.entries()) {
      assert.equal(buffer.toString('latin1', 0, 2), '..', 'before the offset untouched');
      assert.equal(buffer.toString('latin1', 2 + counts[i]), '.'.repeat(6 - counts[i]), 'after the bytes read untouched');
    }
  });
});

test('a typed array of any element type is written and read as its bytes', async () => {
  await withPair(async (a, b) => {
    const views = [new Uint16Array([0x0102, 0x0304]), new Float64Array([1.5]), new BigInt64Array([-2n]),
      new Uint8Array([9, 8, 7, 6, 5]).subarray(1, 4)];
    const bytes = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);
    for (const view of views) assert.equal(await port.write(a, view), undefined);
    const received = await port.readExactly(b, views.reduce((sum, view) => sum + view.byteLength, 0));
    assert.ok(received.equals(Buffer.concat(views.map(bytes))), 'every byte of each view, in order');
    // A read's offset and count are bytes too: 8 of them fit a Float64Array of one element, 9 do not.
    const target = new Float64Array(1);
    assert.throws(() => corvane.read(b, target, 1, 8, () => {}),
      { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: "'bytesToRead' + 'offset' cannot be larger than the buffer's length" });
    const sent = new Float64Array([-0.75]);
    const [filled] = await Promise.all([(async () => {
      let count = 0;
      while (count < 8) count += await port.read(b, target, count, 8 - count);
      return count;
    })(), port.write(a, sent)]);
    assert.equal(filled, 8);
    assert.equal(target[0], -0.75);
  });
});

test('an empty write calls back with null alone and sends nothing; a callback may start the next transfer', async () => {
  await withPair(async (a, b) => {
    assert.deepEqual((await callbackOf((cb) => corvane.write(a, Buffer.alloc(0), cb))).args, [null]);
    const chained = await new Promise((resolve) => {
      corvane.write(a, Buffer.from('1'), () => corvane.write(a, Buffer.from('2'), () => resolve('done')));
    });
    assert.equal(chained, 'done');
    // The first bytes at the other end are those of the writes after the empty one.
    assert.equal((await port.readExactly(b, 2)).toString(), '12');
  });
});

test('write and read return null and report a handle that is no port', async () => {
  let returned;
  const written = await callbackOf((cb) => { returned = corvane.write(12345, Buffer.from('x'), cb); });
  assert.equal(returned, null);
  assert.equal(written.args.length, 1);
  assert.equal(written.args[0].message, noPort.write.message);
  assert.deepEqual({ ...written.args[0] }, { code: 'EBADF', errno: noPort.errno });

  const read = await callbackOf((cb) => { returned = corvane.read(12345, Buffer.alloc(4), 0, 4, cb); });
  assert.equal(returned, null);
  assert.equal(read.args.length, 2);
  assert.equal(read.args[0].message, noPort.read.message);
  assert.deepEqual({ ...read.args[0] }, { code: 'EBADF', errno: noPort.errno });
  assert.equal(read.args[1], undefined);
});
