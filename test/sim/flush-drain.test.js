'use strict';
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { spawnSync } = require('node:child_process');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until, messagesOf } = require('../support/calls');
const { holdPool } = require('../support/busy-pool');
const { freshPort } = require('../support/fresh-sim-port');
const { port } = require('../support/port-promises');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const { callsOf } = sim;

test('only the number open returned names a port; its fractions and 32-bit aliases name none', async () => {
  // handle value, the fd open returns, other numbers with the same low 32 bits or integer part
  const cases = [
    [1, 1, [1.9, 4294967297, -4294967295]],
    [0xfffffffffffffffcn, -4, [4294967292, -4.5]],
    [0xffffffff80000000n, -(2 ** 31), [2 ** 31, NaN, Infinity]],
  ];
  for (const [handle, fd, aliases] of cases) {
    sim.setNextHandle(handle);
    const opened = await port.open('COM1');
    assert.equal(opened, fd);
    for (const alias of aliases) {
      sim.clearCalls();
      const flushed = await callbackOf((cb) => corvane.flush(alias, cb));
      const closed = await callbackOf((cb) => corvane.close(alias, cb));
      assert.equal(flushed.args[0].message, 'Flushing connection (PurgeComm): Invalid handle', `fd ${alias}`);
      assert.equal(closed.args[0].message, 'Closing connection (CloseHandle): Invalid handle', `fd ${alias}`);
      assert.deepEqual(sim.calls(), [], `fd ${alias}`);
    }
    const { args } = await callbackOf((cb) => corvane.flush(opened, cb));
    assert.deepEqual(args, [null]);
    assert.deepEqual(callsOf('PurgeComm'), [['PurgeComm', opened, 0x0008], ['PurgeComm', opened, 0x0004]]);
    await port.close(opened);
  }
});

// The input at once, the output at the flush's turn.
test('flush purges the queues it is given: an absent key counts as true, a given one by its truthiness', async () => {
  const TX = 0x0004; // TXCLEAR: the writes before it have ended by its turn
  const RX = 0x0008;
  const rows = [
    [undefined, [RX, TX]], [{}, [RX, TX]], [{ input: true, output: true }, [RX, TX]],
    [{ input: false }, [TX]], [{ output: 0 }, [RX]], [{ input: 'yes', output: null }, [RX]],
    [{ input: false, output: false }, []],
  ];
  for (const [queues, flags] of rows) {
    sim.clearCalls();
    const { args } = await callbackOf((cb) => (queues === undefined ? corvane.flush(fd, cb) : corvane.flush(fd, queues, cb)));
    assert.deepEqual(args, [null], JSON.stringify(queues));
    assert.deepEqual(callsOf('PurgeComm').map((call) => call[2]), flags, JSON.stringify(queues));
  }
});

test('an input flush acts at once beside a pending write and leaves it going; an output flush ends it', async () => {
  sim.holdOutput('COM1', true);
  sim.feed('COM1', Buffer.from('stale'));
  let written = null;
  corvane.write(fd, Buffer.from('held'), (...args) => { written = args; });
  await until(() => sim.pending('COM1') === 1, 5000, 'the write to pend');
  assert.deepEqual((await callbackOf((cb) => corvane.flush(fd, { output: false }, cb))).args, [null]);
  assert.equal(sim.inputLength('COM1'), 0);
  assert.equal(written, null, 'the write still pends');
  assert.equal(sim.pending('COM1'), 1);
  assert.deepEqual((await callbackOf((cb) => corvane.flush(fd, { input: false }, cb))).args, [null]);
  await until(() => written !== null, 5000, 'the write to end');
  assert.equal(written[0].message, 'Writing to COM port (GetOverlappedResult): Operation aborted');
  sim.holdOutput('COM1', false);
});

// The texts of the codes are the table's (test/cpp/known_errors_test.cc and system_error_test.cc):
// here a code with a text and one without, each reaching JavaScript with its label, name and call.
test('a failed call reports its label, the text for the code, its code and its call', async () => {
  const cases = [[87, 'The parameter is incorrect', 'EINVAL'], [0x80004005, 'Unknown error code -2147467259', 'UNKNOWN']];
  for (const [code, text, name] of cases) {
    sim.fail('PurgeComm', code);
    sim.fail('FlushFileBuffers', code);
    const flushed = await callbackOf((cb) => corvane.flush(fd, cb));
    assert.deepEqual(flushed.args.map((e) => e.message), [`Flushing connection (PurgeComm): ${text}`]);
    assert.deepEqual({ ...flushed.args[0] }, { code: name, errno: code | 0, syscall: 'PurgeComm' });
    const drained = await callbackOf((cb) => corvane.drain(fd, cb));
    assert.deepEqual(drained.args.map((e) => e.message), [`Draining connection (FlushFileBuffers): ${text}`]);
    assert.deepEqual({ ...drained.args[0] }, { code: name, errno: code | 0, syscall: 'FlushFileBuffers' });
  }
});

test('a drain waits until the device has sent its output, while requests that do not wait for it complete', async () => {
  sim.holdOutput('COM1', true);
  let drained = null;
  corvane.drain(fd, (...args) => { drained = args; });
  await until(() => callsOf('FlushFileBuffers').length === 1, 5000, 'the drain to start');
  const inputFlushed = await callbackOf((cb) => corvane.flush(fd, { output: false }, cb));
  assert.equal(inputFlushed.args[0], null);
  // The device holds the output: the drain cannot have ended, whatever time has passed.
  assert.equal(drained, null, 'the drain still waits');
  sim.holdOutput('COM1', false);
  await until(() => drained !== null, 5000, 'the drain to end');
  assert.deepEqual(drained, [null]);
});

// The calls a flush between two writes makes, with the device holding the first write.
test('a flush cancels the write before it, purges, and only then lets the write after it go out', async () => {
  sim.holdOutput('COM1', true);
  const order = [];
  const earlier = callbackOf((cb) => corvane.write(fd, Buffer.from('OLD'), cb));
  await until(() => sim.pending('COM1') === 1, 5000, 'the first write to be held');
  const flushed = callbackOf((cb) => corvane.flush(fd, cb));
  const later = callbackOf((cb) => corvane.write(fd, Buffer.from('NEW'), cb));
  earlier.then(() => order.push('OLD'));
  flushed.then(() => order.push('flush'));
  const [old, flush] = await Promise.all([earlier, flushed]);
  sim.holdOutput('COM1', false);
  assert.deepEqual((await later).args, [null]);
  order.push('NEW');

  assert.equal(old.args[0].message, 'Writing to COM port (GetOverlappedResult): Operation aborted');
  assert.deepEqual({ ...old.args[0] }, { code: 'ECANCELED', errno: 995, syscall: 'GetOverlappedResult' });
  assert.deepEqual(flush.args, [null]);
  assert.deepEqual(order, ['OLD', 'flush', 'NEW']);
  const steps = sim.calls().filter(([op]) => ['WriteFileEx', 'CancelIoEx', 'PurgeComm'].includes(op))
    .map(([op, handle, a, b, c]) => (op === 'WriteFileEx' ? [op, handle, b, c] : [op, handle, a]));
  const [[, , , oldOverlapped], , , , [, , , newOverlapped]] = steps;
  assert.deepEqual(steps, [
    ['WriteFileEx', fd, 3, oldOverlapped],
    ['CancelIoEx', fd, oldOverlapped],
    ['PurgeComm', fd, 0x0008],
    ['PurgeComm', fd, 0x0004],
    ['WriteFileEx', fd, 3, newOverlapped],
  ]);
  assert.equal(sim.output('COM1').toString(), 'NEW');
});

test('a flush tries the cancel of the write before it again until it ends', async () => {
  sim.holdOutput('COM1', true);
  const earlier = callbackOf((cb) => corvane.write(fd, Buffer.from('OLD'), cb));
  await until(() => sim.pending('COM1') === 1, 5000, 'the first write to be held');
  // As Wine does now and then while the write goes on: nothing found, the write still pending.
  sim.fail('CancelIoEx', 1168, 3);
  const flushed = callbackOf((cb) => corvane.flush(fd, cb));
  assert.deepEqual(messagesOf((await earlier).args), ['Writing to COM port (GetOverlappedResult): Operation aborted']);
  assert.deepEqual((await flushed).args, [null]);
  assert.ok(sim.callsOf('CancelIoEx').length >= 4, 'the cancels that found nothing, then the one that took');
  sim.holdOutput('COM1', false);
  assert.deepEqual((await callbackOf((cb) => corvane.write(fd, Buffer.from('NEW'), cb))).args, [null]);
  assert.equal(sim.output('COM1').toString(), 'NEW');
});

test('a flush ends the drain called before it and leaves a pending read', async () => {
  const read = Buffer.alloc(3);
  const reading = callbackOf((cb) => corvane.read(fd, read, 0, 3, cb));
  await until(() => sim.pending('COM1') === 1, 5000, 'the read to wait');
  sim.holdOutput('COM1', true);
  const draining = callbackOf((cb) => corvane.drain(fd, cb));
  await until(() => sim.pending('COM1') === 2, 5000, 'the drain to wait');
  let flushed;
  try {
    flushed = await callbackOf((cb) => corvane.flush(fd, cb));
  } finally {
    // A drain the flush did not end would wait for this.
    sim.holdOutput('COM1', false);
  }
  const drained = await draining;
  // The flush cancelled the read's wait for its first byte and had it made again after the purge.
  await until(() => sim.pending('COM1') === 1, 5000, 'the read to wait on after the flush');
  sim.feed('COM1', Buffer.from('new'));
  assert.deepEqual((await reading).args, [null, 3]);
  assert.deepEqual(flushed.args, [null]);
  assert.equal(drained.args[0].message, 'Draining connection (FlushFileBuffers): Operation aborted');
  assert.equal(drained.args[0].code, 'ECANCELED');
  assert.equal(read.toString(), 'new');
});

test('a read whose first byte came before an input flush takes none of the bytes after the purge but reads on with them', async () => {
  sim.feed('COM1', Buffer.from('OLD'));
  const received = Buffer.alloc(8);
  let reading;
  let flushed;
  // The driver hands the read its first byte at once; the routine that shows it runs only once the
  // flush has purged and the next bytes have come.
  sim.holdRoutines(true);
  try {
    reading = callbackOf((cb) => corvane.read(fd, received, 0, received.length, cb));
    await until(() => callsOf('ReadFileEx').length === 1 && sim.pending('COM1') === 0, 5000, 'the first byte');
    flushed = await callbackOf((cb) => corvane.flush(fd, { output: false }, cb));
    sim.feed('COM1', Buffer.from('NEW'));
  } finally {
    sim.holdRoutines(false);
  }
  assert.deepEqual(flushed.args, [null]);
  const { args: [error, count] } = await reading;
  assert.equal(error, null);
  assert.equal(received.toString('latin1', 0, count), 'NEW');
});

test('a flush runs off the worker pool, in call order: the write after it is not touched by it', async () => {
  const release = holdPool();
  let later;
  try {
    sim.holdOutput('COM1', true);
    let flushed = null;
    corvane.flush(fd, (...args) => { flushed = args; });
    later = callbackOf((cb) => corvane.write(fd, Buffer.from('AFTER'), cb));
    await until(() => sim.pending('COM1') === 1, 5000, 'the later write to be held');
    assert.deepEqual(flushed, [null], 'the flush called back before the write after it began');
  } finally {
    await release();
  }
  sim.holdOutput('COM1', false);
  assert.deepEqual(messagesOf((await later).args), [null]);
  assert.equal(sim.output('COM1').toString(), 'AFTER');
});

// A refused request calls back through the worker pool, a transfer from its own wake-up on the loop.
const throwingCallbacks = [
  ['a refused flush', 'corvane.flush(12345, cb)', 'Flushing connection (PurgeComm): Invalid handle'],
  ['a drain of an open port', 'corvane.drain(fd, cb)', null],
];

for (const [name, request, nextMessage] of throwingCallbacks) {
  test(`a callback that throws is reported as uncaught; what it queued runs and the next request works (${name})`, () => {
    const script = `
      const corvane = require(${JSON.stringify(binaryPath)});
      const sim = require(${JSON.stringify(require.resolve('../support/sim'))});
      sim.addDevice('COM1');
      corvane.open('COM1', { baudRate: 9600, dataBits: 8 }, (error, fd) => {
        const seen = [];
        process.on('uncaughtException', (thrown) => {
          seen.push(thrown.message);
          setImmediate(() => corvane.flush(${nextMessage ? 12345 : 'fd'}, (next) => {
            seen.push(next && next.message);
            corvane.close(fd, () => console.log(JSON.stringify(seen)));
          }));
        });
        const cb = () => {
          Promise.resolve().then(() => seen.push('microtask'));
          process.nextTick(() => seen.push('tick'));
          throw new Error('thrown by the callback');
        };
        ${request};
      });
    `;
    const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
    assert.equal(child.status, 0, child.stderr);
    const seen = JSON.parse(child.stdout);
    assert.equal(seen[0], 'thrown by the callback');
    assert.deepEqual(seen.slice(1, 3).sort(), ['microtask', 'tick']);
    assert.deepEqual(seen.slice(3), [nextMessage]);
  });
}
