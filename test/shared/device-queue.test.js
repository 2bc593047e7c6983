'use strict';
// The device queue of the devices that live in JavaScript (lib/device-queue.js): the output in
// call order with a flush that acts at its call, the reads in call order, and the ending.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { OutputQueue, ReceiveQueue } = require('../../lib/device-queue');

// An output whose sends wait until the test lets them go: `sent` lists what went out.
function heldOutput({ abortable = true } = {}) {
  const output = { sent: [], going: null, aborted: 0 };
  output.queue = new OutputQueue({
    send: (data, done) => {
      output.going = { data, done };
    },
    abortSend: abortable ? () => {
      output.aborted += 1;
      output.going = null;
    } : null,
  });
  output.release = () => {
    const { data, done } = output.going;
    output.going = null;
    output.sent.push(data.toString());
    done();
  };
  return output;
}

// Records each callback as `name` or `name: code`.
function recorder() {
  const events = [];
  const cb = (name) => (error, result) => events.push(error ? `${name}: ${error.code}` : result === undefined ? name : `${name}=${result}`);
  return { events, cb };
}

const ticks = () => new Promise((resolve) => setImmediate(resolve));
const canceled = () => Object.assign(new Error('canceled'), { code: 'ECANCELED' });

test('output runs one request at a time in call order; a flush ends at its call the writes, drains and breaks called before it', async () => {
  for (const abortable of [true, false]) {
    const output = heldOutput({ abortable });
    const { events, cb } = recorder();
    output.queue.write(Buffer.from('one'), cb('one'));
    output.queue.request((done) => done(null, 'lines'), cb('set'));
    output.queue.write(Buffer.from('two'), cb('two'));
    output.queue.request((done) => done(), cb('drain'), { flushable: true });
    output.queue.flush(canceled);
    output.queue.write(Buffer.from('three'), cb('three'));
    await ticks();
    // A device that can take back the write going out ends it; one that cannot lets it finish.
    if (abortable) {
      assert.equal(output.aborted, 1);
      assert.equal(output.going.data.toString(), 'three');
      assert.deepEqual(events, ['one: ECANCELED', 'two: ECANCELED', 'drain: ECANCELED', 'set=lines']);
    } else {
      assert.equal(output.going.data.toString(), 'one');
      assert.deepEqual(events, ['two: ECANCELED', 'drain: ECANCELED']);
      output.release();
      await ticks();
      assert.deepEqual(events, ['two: ECANCELED', 'drain: ECANCELED', 'one', 'set=lines']);
    }
    output.release();
    await ticks();
    assert.equal(events.at(-1), 'three');
    assert.deepEqual(output.sent, abortable ? ['three'] : ['one', 'three']);
  }
});

test('a request that ends within its call calls back after the call, and a long chain of them does not recurse', async () => {
  const queue = new OutputQueue({ send: (data, done) => done() });
  const { events, cb } = recorder();
  queue.write(Buffer.from('x'), cb('write'));
  assert.deepEqual(events, [], 'nothing inside the call');
  let count = 0;
  for (let i = 0; i < 100000; i++) queue.request((done) => done(), () => { count += 1; });
  await ticks();
  assert.deepEqual(events, ['write']);
  assert.equal(count, 100000);
});

test('a write copies its bytes at the call', async () => {
  const output = heldOutput();
  const data = Buffer.from('abc');
  output.queue.write(Buffer.from('first'), () => {});
  output.queue.write(data, () => {});
  data.fill(0);
  output.release();
  await ticks();
  output.release();
  assert.deepEqual(output.sent, ['first', 'abc']);
});

test('end fails what is pending and every later request, and stops the request in progress', async () => {
  const queue = new OutputQueue({ send: () => {} });
  const { events, cb } = recorder();
  let stopped = 0;
  queue.request(() => () => { stopped += 1; }, cb('break'));
  queue.write(Buffer.from('x'), cb('write'));
  const closed = () => Object.assign(new Error('closed'), { code: 'ERR_PORT_CLOSED' });
  queue.end(closed);
  queue.request((done) => done(), cb('drain'));
  await ticks();
  assert.equal(stopped, 1);
  assert.deepEqual(events, ['break: ERR_PORT_CLOSED', 'write: ERR_PORT_CLOSED', 'drain: ERR_PORT_CLOSED']);
});

test('reads are served in call order, across chunks, never inside the call; a full queue says so until a read takes bytes', async () => {
  let taken = 0;
  const received = new ReceiveQueue({ limit: 8, onTaken: () => { taken += 1; } });
  const reads = [];
  const read = (size) => received.read(Buffer.alloc(size), (error, count) => reads.push(error ? error.code : count));
  received.add(Buffer.from('abcde'));
  received.add(Buffer.from('fghij'));
  assert.equal(received.full, true);
  const first = Buffer.alloc(3);
  const second = Buffer.alloc(10);
  received.read(first, (error, count) => reads.push(`first ${count}`));
  received.read(second, (error, count) => reads.push(`second ${count}`));
  assert.deepEqual(reads, []);
  await ticks();
  assert.deepEqual(reads, ['first 3', 'second 7']);
  assert.equal(first.toString(), 'abc');
  assert.equal(second.subarray(0, 7).toString(), 'defghij');
  assert.equal(received.full, false);
  assert.equal(taken, 1);
  // A clear drops the bytes, not the reads that wait.
  read(4);
  received.add(Buffer.from('old'));
  received.clear();
  await ticks();
  assert.equal(reads.length, 2);
  received.add(Buffer.from('new'));
  await ticks();
  assert.deepEqual(reads.slice(2), [3]);
});

test('an ended receive queue fails the reads, after the bytes it keeps when asked to', async () => {
  for (const keepBytes of [false, true]) {
    const received = new ReceiveQueue({ limit: 64 });
    const outcomes = [];
    const read = () => received.read(Buffer.alloc(16), (error, count) => outcomes.push(error ? error.code : count));
    received.add(Buffer.from('left'));
    received.end(() => Object.assign(new Error('lost'), { code: 'ECONNRESET' }), { keepBytes });
    read();
    read();
    await ticks();
    assert.deepEqual(outcomes, keepBytes ? [4, 'ECONNRESET'] : ['ECONNRESET', 'ECONNRESET']);
  }
});
