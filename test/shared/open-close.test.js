'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { emptyPair, nullModemPairs, untilPending } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { abortedRead, missingPort, modemLines, noPort } = require('../support/texts');

const [[nameA, nameB], [nameC, nameD]] = nullModemPairs();

test('open calls back with null and the fd, a number', async () => {
  const { args, receiver } = await callbackOf((cb) =>
    corvane.open(nameA, { baudRate: 57600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false }, cb));
  assert.equal(args.length, 2);
  assert.equal(args[0], null);
  assert.equal(typeof args[1], 'number');
  assert.ok(Number.isInteger(args[1]) && args[1] >= -(2 ** 31) && args[1] < 2 ** 31);
  assert.equal(receiver, undefined);
  await port.close(args[1]);
});

test('open of a port that does not exist calls back with exactly one Error', async () => {
  const { args } = await callbackOf((cb) => corvane.open(missingPort.path, {}, cb));
  assert.equal(args.length, 1);
  assert.ok(args[0] instanceof Error);
  assert.equal(args[0].message, missingPort.message);
  assert.deepEqual({ ...args[0] }, missingPort.fields);
});

test('close ends a pending read with its abort text, and a second close fails', async () => {
  const fd = await port.open(nameA);
  const reading = callbackOf((cb) => corvane.read(fd, Buffer.alloc(8), 0, 8, cb), 10000);
  await untilPending(nameA);
  const closing = callbackOf((cb) => corvane.close(fd, cb));
  const [read, closed] = await Promise.all([reading, closing]);
  assert.equal(read.args.length, 2);
  // Natively the read is pending when close comes; inside Wine it may not have reached the driver
  // yet, and is ended with the same text.
  assert.equal(read.args[0].message, abortedRead);
  assert.equal(read.args[1], undefined);
  assert.deepEqual(closed.args, [null]);

  const again = await callbackOf((cb) => corvane.close(fd, cb));
  assert.equal(again.args.length, 1);
  assert.equal(again.args[0].message, noPort.close.message);
  assert.deepEqual({ ...again.args[0] }, { code: 'EBADF', errno: noPort.errno });
});

// Bytes that reach two ports at once may be served in one turn of the loop: a read's callback
// that closes the other port, whose read has taken its byte by then or not, leaves every request
// with exactly one callback.
test("a read's callback may close another port whose bytes came at the same time", async () => {
  for (let round = 0; round < 20; round++) {
    const [first, second, peerOfFirst, peerOfSecond] = await Promise.all([nameA, nameC, nameB, nameD].map((name) => port.open(name)));
    let closing;
    const secondRead = callbackOf((cb) => corvane.read(second, Buffer.alloc(1), 0, 1, cb), 10000);
    const firstRead = callbackOf((cb) => corvane.read(first, Buffer.alloc(1), 0, 1, (...args) => {
      closing = callbackOf((done) => corvane.close(second, done), 10000);
      cb(...args);
    }), 10000);
    await untilPending(nameA);
    await untilPending(nameC);
    await Promise.all([port.write(peerOfFirst, Buffer.from('1')), port.write(peerOfSecond, Buffer.from('2'))]);
    assert.deepEqual((await firstRead).args, [null, 1], `round ${round}`);
    const { args } = await secondRead;
    if (args[0] !== null) assert.deepEqual([args[0].message, args[1]], [abortedRead, undefined], `round ${round}`);
    else assert.deepEqual(args, [null, 1], `round ${round}`);
    assert.deepEqual((await closing).args, [null], `round ${round}`);
    await Promise.all([first, peerOfFirst, peerOfSecond].map((fd) => port.close(fd)));
  }
  // The second port's byte stays behind when its read had not taken it.
  await emptyPair(nameC, nameD);
});

test('update changes the rate that getBaudRate reads back', async () => {
  const fd = await port.open(nameB, { baudRate: 9600, dataBits: 8 });
  try {
    assert.equal(await port.ok((cb) => corvane.update(fd, { baudRate: 57600 }, cb)), undefined);
    const { args } = await callbackOf((cb) => corvane.getBaudRate(fd, cb));
    assert.deepEqual(args, [null, { baudRate: 57600 }]);
  } finally {
    await port.close(fd);
  }
});

test('set calls back once, with null where the port has modem lines; get answers the status or the failure of its call', async () => {
  const fd = await port.open(nameA);
  try {
    const set = await callbackOf((cb) => corvane.set(fd, { rts: true, dtr: true, brk: false }, cb));
    assert.deepEqual(messagesOf(set.args), [modemLines.set]);
    const { args } = await callbackOf((cb) => corvane.get(fd, cb));
    if (args[0] === null) {
      assert.equal(args.length, 2);
      assert.deepEqual(Object.keys(args[1]), ['cts', 'dsr', 'dcd', 'lowLatency', 'ri']);
      assert.equal(args[1].lowLatency, false);
    } else {
      // A pseudo-terminal has no modem lines.
      assert.equal(args.length, 1);
      assert.match(args[0].message, modemLines.getFailure);
    }
  } finally {
    await port.close(fd);
  }
});
