'use strict';
// Every request on a port acts at its place in call order: on exactly the requests called before
// it on that port, never on one called after it; a read waits only for the reads before it, the
// rest only for the output before it; and close calls back after the reads and writes it ended
// that were made on its own thread.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { abortedBreak, abortedDrain, abortedWrite } = require('../support/texts');

const [[nameA, nameB]] = nullModemPairs();

// Calls each request in one tick; resolves with their callbacks' arguments, in the order in which
// the callbacks came, as [index, ...args].
async function inOneTick(requests) {
  const order = [];
  await Promise.all(requests.map((request, index) =>
    callbackOf(request).then(({ args }) => order.push([index, ...args]))));
  return order;
}

const withPair = (body) => port.withOpen([nameA, nameB], body);

// More than a pseudo-terminal takes while nobody reads the other end: the write stays in flight
// there (a simulated device takes it at once, and the write calls back with null).
const BIG = 256 << 10;

// A write right after the flush is the one that used to be lost: it went out before the flush
// reached the device, and the flush discarded it.

test('a write called after flush goes out; those called before it were sent or end with ECANCELED', async () => {
  const writesBefore = [[], [Buffer.from('....')], [Buffer.alloc(1 << 20, 0x2e), Buffer.from('....')]];
  await withPair(async (a, b) => {
    for (const before of writesBefore) {
      for (let run = 0; run < 30; run++) {
        const what = `${before.length} writes before, run ${run}`;
        const marker = Buffer.from(`<after flush ${run}>`);
        const [received, outcomes] = await Promise.all([port.readThrough(b, marker, 5000), inOneTick([
          ...before.map((bytes) => (cb) => corvane.write(a, bytes, cb)),
          (cb) => corvane.flush(a, cb),
          (cb) => corvane.write(a, marker, cb),
        ])]);
        // What the flush did not discard of the earlier writes comes first: nothing but dots.
        assert.ok(received.subarray(0, -marker.length).every((byte) => byte === 0x2e), what);
        const byIndex = Object.fromEntries(outcomes.map(([index, ...args]) => [index, args]));
        assert.deepEqual([byIndex[before.length], byIndex[before.length + 1]], [[null], [null]],
          `${what}: flush and the write after it`);
        for (const [error] of before.map((_, index) => byIndex[index])) {
          if (error === null) continue;
          assert.equal(error.message, abortedWrite, what);
          assert.equal(error.code, 'ECANCELED');
        }
      }
    }
  });
});

test('a drain called after a write calls back once the write has left: a close then loses nothing', async () => {
  const b = await port.open(nameB);
  try {
    for (let run = 0; run < 10; run++) {
      const a = await port.open(nameA);
      const data = Buffer.alloc(256 << 10);
      for (let i = 0; i < data.length; i++) data[i] = (i * 7 + run) & 0xff;
      const receiving = port.readExactly(b, data.length);
      // Awaited below; handled now, so that a failed assertion leaves no rejection unhandled.
      receiving.catch(() => {});
      const outcomes = await inOneTick([(cb) => corvane.write(a, data, cb), (cb) => corvane.drain(a, cb)]);
      assert.deepEqual(outcomes, [[0, null], [1, null]], `run ${run}: the write calls back first`);
      await port.close(a);
      assert.ok((await receiving).equals(data), `run ${run}: every byte, in order`);
    }
  } finally {
    await port.close(b);
  }
});

test('sendBreak waits for the writes called before it, and the writes called after it wait for the break', async () => {
  await withPair(async (a, b) => {
    const receiving = port.readExactly(b, 'before'.length + 'after'.length);
    receiving.catch(() => {});
    const outcomes = await inOneTick([
      (cb) => corvane.write(a, Buffer.from('before'), cb),
      (cb) => corvane.sendBreak(a, 20, cb),
      (cb) => corvane.write(a, Buffer.from('after'), cb),
    ]);
    assert.deepEqual(outcomes, [[0, null], [1, null], [2, null]]);
    // A pseudo-terminal, and a simulated device, carry no byte of a break to the other end.
    assert.equal((await receiving).toString(), 'beforeafter');
  });
});


test('close calls back after the requests it ended on its own thread', async () => {
  for (let round = 0; round < 20; round++) {
    const a = await port.open(nameA);
    const order = [];
    const record = (label) => (error) => order.push([label, error && error.code]);
    corvane.read(a, Buffer.alloc(16), 0, 16, record('read'));
    corvane.write(a, Buffer.alloc(BIG, 0x55), record('write'));
    corvane.write(a, Buffer.from('queued'), record('queued write'));
    corvane.drain(a, record('drain'));
    corvane.getBaudRate(a, record('getBaudRate'));
    assert.deepEqual((await callbackOf((cb) => corvane.close(a, cb))).args, [null]);
    assert.deepEqual(order.map(([label]) => label).sort(), ['drain', 'getBaudRate', 'queued write', 'read', 'write'],
      `round ${round}: ${JSON.stringify(order)}`);
    assert.deepEqual(order.find(([label]) => label === 'read'), ['read', 'ECANCELED']);
  }
  await emptyPair(nameA, nameB);
});

test('set, update, get and getBaudRate act at their places in the output: after the writes called before them', async () => {
  await withPair(async (a, b) => {
    const data = Buffer.alloc(BIG, 0x2e);
    const receiving = port.readExactly(b, data.length);
    receiving.catch(() => {});
    const outcomes = await inOneTick([
      (cb) => corvane.write(a, data, cb),
      (cb) => corvane.update(a, { baudRate: 38400 }, cb),
      (cb) => corvane.getBaudRate(a, cb),
      (cb) => corvane.get(a, cb),
      (cb) => corvane.set(a, { dtr: true }, cb),
      (cb) => corvane.write(a, Buffer.from('after'), cb),
    ]);
    assert.deepEqual(outcomes.map(([index]) => index), [0, 1, 2, 3, 4, 5], JSON.stringify(outcomes));
    assert.deepEqual(outcomes[2].slice(1), [null, { baudRate: 38400 }]);
    await receiving;
    assert.equal((await port.readExactly(b, 5)).toString(), 'after');
  });
});

test('nothing waits for a pending read: getBaudRate, a write and a drain called after it call back', async () => {
  await withPair(async (a, b) => {
    const read = callbackOf((cb) => corvane.read(a, Buffer.alloc(1), 0, 1, cb));
    const outcomes = await inOneTick([
      (cb) => corvane.getBaudRate(a, cb),
      (cb) => corvane.write(a, Buffer.from('out'), cb),
      (cb) => corvane.drain(a, cb),
    ]);
    assert.deepEqual(outcomes.map(([index, error]) => [index, error]), [[0, null], [1, null], [2, null]]);
    await port.write(b, Buffer.from('i'));
    assert.deepEqual((await read).args, [null, 1]);
    assert.equal((await port.readExactly(b, 3)).toString(), 'out');
  });
});

// The drain and the break wait behind a write that the other end does not read, and the flush
// discards that write: they end with it, rather than report output as sent that never left.
test('a flush ends the drains and breaks called before it with the writes they wait behind; the rest act', async () => {
  await withPair(async (a, b) => {
    const marker = Buffer.from('<after the flush>');
    const outcomes = await inOneTick([
      (cb) => corvane.write(a, Buffer.alloc(BIG, 0x2e), cb),
      (cb) => corvane.drain(a, cb),
      (cb) => corvane.sendBreak(a, 20, cb),
      (cb) => corvane.getBaudRate(a, cb),
      (cb) => corvane.flush(a, cb),
      (cb) => corvane.write(a, marker, cb),
      (cb) => corvane.drain(a, cb),
    ]);
    const byIndex = Object.fromEntries(outcomes.map(([index, ...args]) => [index, args]));
    if (byIndex[0][0] !== null) assert.equal(byIndex[0][0].message, abortedWrite);
    assert.deepEqual([byIndex[1], byIndex[2]].map(([error]) => [error && error.message, error && error.code]),
      [[abortedDrain, 'ECANCELED'], [abortedBreak, 'ECANCELED']]);
    assert.deepEqual([byIndex[3][0], byIndex[4], byIndex[5], byIndex[6]], [null, [null], [null], [null]]);
    // What the flush did not discard of the first write comes first: nothing but dots.
    const received = await port.readThrough(b, marker, 10000);
    assert.ok(received.subarray(0, -marker.length).every((byte) => byte === 0x2e));
  });
});

// A read that took bytes and has not called back when a flush of the input is called hands none of
// them out: it reads on, for the bytes that come after the flush. Here the read takes OLD in the
// same turn of the loop as a write's callback, which comes first and flushes.
test('bytes received before a flush are not handed out by a read that took them in the same turn', async () => {
  await withPair(async (a, b) => {
    for (let round = 0; round < 10; round++) {
      // One read of the first byte: the rest of 'XOLD' is then waiting on a.
      await port.write(b, Buffer.from('XOLD'));
      const first = Buffer.alloc(1);
      await port.read(a, first, 0, 1);
      assert.equal(first.toString(), 'X');
      // From a timer, so that the write's callback and the read's bytes meet in one poll of the
      // loop, the write's callback first.
      const received = Buffer.alloc(8);
      let readBeforeFlush = false;
      const [read, flushed] = await new Promise((resolve) => setTimeout(() => {
        let readDone = false;
        const reading = callbackOf((cb) => corvane.read(a, received, 0, received.length, cb))
          .then((outcome) => { readDone = true; return outcome; });
        const flushing = new Promise((done) => corvane.write(a, Buffer.from('w'), () => {
          readBeforeFlush = readDone;
          corvane.flush(a, { output: false }, (...args) => done(args));
        }));
        resolve(Promise.all([reading, flushing.then(async (args) => {
          if (!readBeforeFlush) await port.write(b, Buffer.from('NEW'));
          return args;
        })]));
      }, 0));
      assert.deepEqual(flushed, [null], `round ${round}`);
      const count = read.args[1];
      // A read that called back before the flush was called hands out what it took then.
      const expected = readBeforeFlush ? 'OLD' : 'NEW';
      assert.equal(received.toString('latin1', 0, count), expected.slice(0, count), `round ${round}`);
      if (!readBeforeFlush && count < 3) await port.readExactly(a, 3 - count);
      await port.readExactly(b, 1);
    }
  });
});
