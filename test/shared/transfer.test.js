'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs, untilPending } = require('../support/ports');
const { port } = require('../support/port');

const [[nameA, nameB]] = nullModemPairs();

async function withPair(body) {
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  try {
    await body(a, b);
  } finally {
    await port.close(a);
    await port.close(b);
  }
}

test('1 MiB written in writes of mixed sizes arrives byte-exact through repeated reads', async () => {
  await withPair(async (a, b) => {
    const data = Buffer.alloc(1 << 20);
    for (let i = 0; i < data.length; i++) data[i] = (i * 31 + (i >> 11)) & 0xff;
    const sizes = [1, 7, 4096, 65536, 3, 250000];
    const writes = (async () => {
      for (let offset = 0, i = 0; offset < data.length; i++) {
        const size = Math.min(sizes[i % sizes.length], data.length - offset);
        assert.equal(await port.write(a, data.subarray(offset, offset + size)), undefined);
        offset += size;
      }
    })();
    const received = await port.readExactly(b, data.length);
    await writes;
    assert.ok(received.equals(data), 'the bytes arrive unchanged and in order');
  });
});

test('two concurrent writes both call back and all their bytes arrive', async () => {
  await withPair(async (a, b) => {
    const first = Buffer.from('first-');
    const second = Buffer.from('second');
    const done = Promise.all([port.write(a, first), port.write(a, second)]);
    const received = await port.readExactly(b, first.length + second.length);
    await done;
    // Their order is the order in which their threads issued them.
    assert.deepEqual([...received].sort(), [...Buffer.concat([first, second])].sort());
  });
});

test('a read that waits receives what is written later, at its offset', async () => {
  await withPair(async (a, b) => {
    const buffer = Buffer.from('..........');
    const reading = callbackOf((cb) => corvane.read(b, buffer, 3, 4, cb), 10000);
    await untilPending(nameB);
    await port.write(a, Buffer.from('xy'));
    const { args } = await reading;
    assert.equal(args.length, 2);
    assert.equal(args[0], null);
    assert.ok(args[1] >= 1 && args[1] <= 2, `read ${args[1]} bytes`);
    assert.equal(buffer.toString('latin1', 0, 3), '...', 'the Buffer before offset is untouched');
    assert.equal(buffer.toString('latin1', 3, 3 + args[1]), 'xy'.slice(0, args[1]));
    assert.equal(buffer.toString('latin1', 3 + args[1]), '.'.repeat(7 - args[1]), 'and after the bytes read');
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
      { name: 'TypeError', message: "'bytesToRead' + 'offset' cannot be larger than the buffer's length" });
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

test('an empty Buffer calls back with null without sending', async () => {
  await withPair(async (a) => {
    assert.equal(await port.write(a, Buffer.alloc(0)), undefined);
  });
});

test('write and read return null and report a handle that is no port', async () => {
  let returned;
  const written = await callbackOf((cb) => { returned = corvane.write(12345, Buffer.from('x'), cb); });
  assert.equal(returned, null);
  assert.equal(written.args.length, 1);
  assert.equal(written.args[0].message, 'Writing to COM port (WriteFileEx): Invalid handle');

  const read = await callbackOf((cb) => { returned = corvane.read(12345, Buffer.alloc(4), 0, 4, cb); });
  assert.equal(returned, null);
  assert.equal(read.args.length, 2);
  assert.equal(read.args[0].message, 'Setting COM timeout (SetCommTimeouts): Invalid handle');
  assert.equal(read.args[1], undefined);
});
