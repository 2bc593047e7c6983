'use strict';
// A port's requests against what JavaScript and the system may do meanwhile,
// on a null-modem pair: Buffers detached under pending transfers, numbers that
// no open returned, a port closed and another opened under its handle value,
// many reads at once on one port, a lone byte.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { corvane, onSimulated } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { nullModemPairs, untilPending } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { abortedRead, abortedWrite, detachedRead, noPort } = require('../support/texts');
const { collector, emptyPorts } = require('../reliability/environment');

const pairs = nullModemPairs();
const [[nameA, nameB], [nameC, nameD]] = pairs;
// On the simulated platform the device's output can be held, so that a write surely waits.
const sim = onSimulated ? require('../support/sim') : null;
const gc = collector();

// Detaches the memory under a Buffer, as a transfer to a worker does, lets it
// be collected and fills its place with new Buffers of a marker byte.
function detachAndChurn(buffer) {
  structuredClone(buffer.buffer, { transfer: [buffer.buffer] });
  assert.equal(buffer.length, 0, 'the Buffer is detached');
  gc();
  return Array.from({ length: 64 }, () => Buffer.alloc(64 * 1024, 0xee));
}

const untouched = (buffers) => buffers.every((b) => b.every((byte) => byte === 0xee));

test('a write sends the bytes given at the call, whatever happens to the Buffer after it', async () => {
  await port.withOpen([nameA, nameB], async (a, b) => {
    if (sim) sim.holdOutput(nameA, true);
    const given = Buffer.alloc(1 << 20);  // more than the way to the peer holds
    for (let i = 0; i < given.length; i++) given[i] = (i * 7 + (i >> 9)) & 0xff;
    const expected = Buffer.concat([given, Buffer.from('reused at once')]);
    const reused = Buffer.from('reused at once');
    const writes = Promise.all([port.write(a, given, 30000), port.write(a, reused, 30000)]);
    reused.fill(0x21);  // the caller's Buffer is its own again at once
    const fresh = detachAndChurn(given);
    if (sim) sim.holdOutput(nameA, false);
    const received = await port.readExactly(b, expected.length);
    await writes;
    assert.ok(received.equals(expected), 'the peer receives exactly the bytes given to write');
    assert.ok(untouched(fresh), 'no other Buffer changed');
  });
});

test('a read whose Buffer was detached or shrunk calls back with an Error and places nothing', async () => {
  await port.withOpen([nameA, nameB], async (a, b) => {
    const target = Buffer.alloc(4096);
    const detached = callbackOf((cb) => corvane.read(b, target, 0, 4096, cb), 10000);
    const fresh = detachAndChurn(target);
    await port.write(a, Buffer.alloc(4095, 0x42));
    assert.deepEqual(messagesOf((await detached).args), [detachedRead, undefined]);
    assert.ok(untouched(fresh), 'no other Buffer changed');
    // What the read did not take, up to a marker, so that the next read starts clean.
    await port.write(a, Buffer.from('Z'));
    for (const rest = Buffer.alloc(4096); rest[(await port.read(b, rest, 0, 4096)) - 1] !== 0x5a;);

    const memory = new ArrayBuffer(16, { maxByteLength: 16 });
    const view = new Uint8Array(memory);
    const shrunk = callbackOf((cb) => corvane.read(b, view, 4, 8, cb), 10000);
    memory.resize(4);  // the byte's place, index 4, is gone
    await port.write(a, Buffer.from('1'));
    assert.deepEqual(messagesOf((await shrunk).args), [detachedRead, undefined]);
    assert.deepEqual([...view], [0, 0, 0, 0]);
  });
});

test('close and flush of numbers that open did not return call back with the closed-handle text and harm nothing', async () => {
  await port.withOpen([nameA, nameB], async (a, b) => {
    const numbers = [-1, -2];
    for (let n = 4; n <= 1020; n += 4) if (n !== a && n !== b) numbers.push(n);
    for (const n of numbers) {
      const closed = await callbackOf((cb) => corvane.close(n, cb));
      assert.deepEqual(messagesOf(closed.args), [noPort.close.message], `close(${n})`);
      const flushed = await callbackOf((cb) => corvane.flush(n, cb));
      assert.deepEqual(messagesOf(flushed.args), [noPort.flush.message], `flush(${n})`);
    }
    // The host and the ports that are open go on working.
    await new Promise((resolve) => setTimeout(resolve, 1));
    assert.match(await fs.promises.readFile(__filename, 'utf8'), /harm nothing/);
    await port.write(a, Buffer.from('still open'));
    assert.equal((await port.readExactly(b, 10)).toString(), 'still open');
  });
  const again = await port.open(nameC);
  await port.close(again);
});

test('a transfer issued before close never reaches the port or file opened next', async () => {
  const file = path.join(os.tmpdir(), `corvane-after-close-${process.pid}`);
  const d = await port.open(nameD);
  try {
    for (let round = 0; round < 50; round++) {
      const a = await port.open(nameA);
      const reading = callbackOf((cb) => corvane.read(a, Buffer.alloc(8), 0, 8, cb), 10000);
      const writing = callbackOf((cb) => corvane.write(a, Buffer.from('for A'), cb), 10000);
      // Opened in close's callback: the system hands out the freed value at once.
      const next = await new Promise((resolve) => corvane.close(a, (error) => {
        assert.equal(error, null);
        if (round % 2) return resolve({ file: fs.openSync(file, 'w') });
        corvane.open(nameC, { baudRate: 115200, dataBits: 8 }, (openError, c) => resolve({ openError, c }));
      }));
      assert.deepEqual(messagesOf((await reading).args), [abortedRead, undefined], `round ${round}`);
      const written = (await writing).args;
      if (written[0]) assert.equal(written[0].message, abortedWrite);
      if (next.file !== undefined) {
        fs.closeSync(next.file);
        assert.equal(fs.statSync(file).size, 0, `round ${round}: nothing landed in the file`);
        continue;
      }
      assert.equal(next.openError, null);
      // The old port's read took nothing of the new one's input, its write
      // sent nothing through it: the peer's first bytes are the new port's.
      await port.write(d, Buffer.from('for C'));
      assert.equal((await port.readExactly(next.c, 5)).toString(), 'for C', `round ${round}`);
      await port.write(next.c, Buffer.from('from C'));
      assert.equal((await port.readExactly(d, 6)).toString(), 'from C', `round ${round}`);
      await port.close(next.c);
    }
  } finally {
    await port.close(d);
    fs.rmSync(file, { force: true });
    await emptyPorts(corvane, pairs);
  }
});

test('20 reads pending on one port while 100 kB flow: each has bytes, in order', async () => {
  const [a, b] = [await port.open(nameA), await port.open(nameB)];
  {
    const sent = Buffer.alloc(100 * 1000);
    for (let i = 0; i < sent.length; i++) sent[i] = (i * 13 + (i >> 8)) & 0xff;
    const chunks = [];
    const counts = [];
    let received = 0;
    let arrived;
    const allArrived = new Promise((resolve) => { arrived = resolve; });
    const ended = [];
    const readOne = () => {
      const buffer = Buffer.alloc(700);
      ended.push(callbackOf((cb) => corvane.read(b, buffer, 0, buffer.length, (error, n) => {
        cb(error, n);
        if (error) return;
        counts.push(n);
        chunks.push(buffer.subarray(0, n));
        received += n;
        if (received >= sent.length) arrived();
        else readOne();
      }), 60000));
    };
    for (let i = 0; i < 20; i++) readOne();
    for (let offset = 0; offset < sent.length; offset += 1000) {
      await port.write(a, sent.subarray(offset, offset + 1000));
    }
    await allArrived;
    assert.equal(counts.filter((n) => !(n >= 1)).length, 0, 'every callback has at least one byte');
    assert.ok(Buffer.concat(chunks).equals(sent), 'the bytes joined in callback order are what was sent');
    // close ends the reads still pending.
    await port.close(b);
    for (const { args } of await Promise.all(ended)) {
      if (args[0]) assert.deepEqual(messagesOf(args), [abortedRead, undefined]);
    }
    await port.close(a);
  }
});

// Inside Wine an input flush while bytes arrive ends a pending read with 109 (ERROR_BROKEN_PIPE),
// which Windows documents it does not; natively the simulated driver is told to do the same.
test('reads pending while the port\'s input is flushed again and again, the peer streaming, end only with bytes', async () => {
  if (sim) sim.purgeEndsReads(nameA, 109);
  const [a, b] = [await port.open(nameA), await port.open(nameB)];
  let streaming = true;
  const failures = [];
  let reads = 0;
  const reading = async () => {
    const buffer = Buffer.alloc(64);
    while (streaming) {
      const { args: [error] } = await callbackOf((cb) => corvane.read(a, buffer, 0, buffer.length, cb));
      if (error) failures.push(error.message);
      else reads += 1;
    }
  };
  // Each flush comes while the bytes of a write are on their way, with a read pending.
  const flushing = async () => {
    for (let i = 0; i < 200; i++) {
      await Promise.all([port.write(b, Buffer.alloc(64, 0x78)), (async () => {
        await untilPending(nameA);
        await port.ok((cb) => corvane.flush(a, { output: false }, cb));
      })()]);
    }
    streaming = false;
    // The read still waiting, if any, takes these.
    await port.write(b, Buffer.from('end'));
  };
  await Promise.all([reading(), flushing()]);
  if (sim) sim.purgeEndsReads(nameA, 0);
  await port.close(a);
  await port.close(b);
  await emptyPorts(corvane, pairs);
  assert.deepEqual(failures, []);
  assert.ok(reads > 0, 'the reads had bytes');
});

test('a read of 16 that receives one byte calls back with it, before any other byte comes', async (t) => {
  await port.withOpen([nameA, nameB], async (a, b) => {
    const buffer = Buffer.alloc(16, 0x2e);
    const reading = callbackOf((cb) => corvane.read(b, buffer, 0, 16, cb), 10000);
    await untilPending(nameB);  // the read waits first where the platform shows it
    const start = process.hrtime.bigint();
    await port.write(a, Buffer.from('!'));
    const { args } = await reading;
    t.diagnostic(`called back ${Number(process.hrtime.bigint() - start) / 1e6} ms after the write`);
    assert.deepEqual(args, [null, 1]);
    assert.equal(buffer.toString(), `!${'.'.repeat(15)}`);
  });
});
