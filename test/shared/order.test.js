'use strict';
// Every request on a port acts at its place in call order: on exactly the requests called before
// it on that port, never on one called after it; and close calls back after the reads and writes
// it ended that were made on its own thread.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { abortedWrite } = require('../support/texts');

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

// More than a pseudo-terminal takes while nobody reads the other end: the write stays in flight
// there (a simulated device takes it at once, and the write calls back with null).
const BIG = 256 << 10;

test('close calls back after the reads and writes it ended on its own thread', async () => {
  for (let round = 0; round < 20; round++) {
    const a = await port.open(nameA);
    const order = [];
    const record = (label) => (error) => order.push([label, error && error.code]);
    corvane.read(a, Buffer.alloc(16), 0, 16, record('read'));
    corvane.write(a, Buffer.alloc(BIG, 0x55), record('write'));
    corvane.write(a, Buffer.from('queued'), record('queued write'));
    assert.deepEqual((await callbackOf((cb) => corvane.close(a, cb))).args, [null]);
    assert.deepEqual(order.map(([label]) => label).sort(), ['queued write', 'read', 'write'],
      `round ${round}: ${JSON.stringify(order)}`);
    assert.deepEqual(order.find(([label]) => label === 'read'), ['read', 'ECANCELED']);
  }
  await emptyPair(nameA, nameB);
});
