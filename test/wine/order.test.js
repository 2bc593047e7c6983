'use strict';
// Call order on the real DLL inside Wine, on a null-modem pair of COM ports over pseudo-terminals:
// a flush acts on the requests called before it and never on one called after it, and a break
// takes its place among the writes. (The calls each request makes are shown on the simulated
// platform, test/sim; close's order after the requests of its own thread, in test/shared.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { nullModemPairs, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');

const [[nameA, nameB]] = nullModemPairs();
// More than a pseudo-terminal takes while nobody reads the other end: the write stays in flight.
const BIG = 256 << 10;

async function withPair(body) {
  try {
    await port.withOpen([nameA, nameB], body);
  } finally {
    await emptyPair(nameA, nameB);
  }
}

test('a write called right after a flush goes out, whatever the flush ended before it', () => withPair(async (a, b) => {
  for (let round = 0; round < 20; round++) {
    const big = callbackOf((cb) => corvane.write(a, Buffer.alloc(BIG, 0x55), cb));
    const flushed = callbackOf((cb) => corvane.flush(a, cb));
    const marker = Buffer.from(`AFTER-${round}`);
    const after = callbackOf((cb) => corvane.write(a, marker, cb));
    const seen = await port.readThrough(b, marker);
    const [bigArgs, flushArgs, afterArgs] = (await Promise.all([big, flushed, after])).map(({ args }) => args);
    // The big write either went out whole before the flush acted, or the flush ended it.
    if (bigArgs[0] !== null) {
      assert.deepEqual([bigArgs[0].message, bigArgs[0].code],
        ['Writing to COM port (GetOverlappedResult): Operation aborted', 'ECANCELED'], `round ${round}`);
    }
    assert.deepEqual([flushArgs, afterArgs], [[null], [null]], `round ${round}`);
    assert.ok(seen.subarray(0, -marker.length).every((byte) => byte === 0x55), `round ${round}: only the big write before it`);
  }
}));

test('a break goes out after the write before it and before the write after it', () => withPair(async (a, b) => {
  const order = [];
  const record = (label) => (...args) => order.push([label, ...messagesOf(args)]);
  corvane.write(a, Buffer.from('before'), record('before'));
  // A pseudo-terminal has no break to send, and Wine's SetCommBreak succeeds on it.
  corvane.sendBreak(a, 50, record('break'));
  const after = callbackOf((cb) => corvane.write(a, Buffer.from('after'), cb));
  assert.equal((await port.readThrough(b, Buffer.from('after'))).toString(), 'beforeafter');
  assert.deepEqual((await after).args, [null]);
  assert.deepEqual(order, [['before', null], ['break', null]]);
}));

test('close ends a break in progress and the write after it', async () => {
  const a = await port.open(nameA);
  const broken = callbackOf((cb) => corvane.sendBreak(a, 3600000, cb));
  const written = callbackOf((cb) => corvane.write(a, Buffer.from('late'), cb));
  await port.close(a);
  assert.deepEqual(messagesOf((await broken).args), ['Sending a break (SetCommBreak): Operation aborted']);
  assert.deepEqual(messagesOf((await written).args), ['Writing to COM port (GetOverlappedResult): Operation aborted']);
});
