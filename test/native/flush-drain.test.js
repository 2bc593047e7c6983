'use strict';
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { spawnSync } = require('node:child_process');
const { corvane, binaryPath } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until } = require('../support/calls');
const { freshPort } = require('../support/sim-port');
const { port } = require('../support/port');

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
    assert.deepEqual(callsOf('PurgeComm'), [['PurgeComm', opened, 0x000d]]);
    await port.close(opened);
  }
});

test('flush purges the queues it is given: an absent key counts as true, a given one by its truthiness', async () => {
  const TX = 0x0001 | 0x0004; // TXABORT | TXCLEAR
  const RX = 0x0008;
  const rows = [
    [undefined, [TX | RX]], [{}, [TX | RX]], [{ input: true, output: true }, [TX | RX]],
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

test('an input flush leaves a pending write and the output alone; an output flush ends the write', async () => {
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

test('a failed call reports its label and the text for the code', async () => {
  const cases = [
    [2, 'File not found'], [5, 'Access denied'], [6, 'Invalid handle'], [87, 'The parameter is incorrect'],
    [995, 'Operation aborted'], [31, 'Unknown error code 31'], [0, 'Unknown error code 0'],
    [0x80004005, 'Unknown error code -2147467259'],
  ];
  for (const [code, text] of cases) {
    sim.fail('PurgeComm', code);
    sim.fail('FlushFileBuffers', code);
    const flushed = await callbackOf((cb) => corvane.flush(fd, cb));
    assert.deepEqual(flushed.args.map((e) => e.message), [`Flushing connection (PurgeComm): ${text}`]);
    const drained = await callbackOf((cb) => corvane.drain(fd, cb));
    assert.deepEqual(drained.args.map((e) => e.message), [`Draining connection (FlushFileBuffers): ${text}`]);
  }
});

test('a drain waits until the device has sent its output, while other requests complete', async () => {
  sim.holdOutput('COM1', true);
  let drained = null;
  corvane.drain(fd, (...args) => { drained = args; });
  await until(() => callsOf('FlushFileBuffers').length === 1, 5000, 'the drain to start');
  const flushed = await callbackOf((cb) => corvane.flush(fd, cb));
  assert.deepEqual(flushed.args, [null]);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(drained, null, 'the drain still waits');
  sim.holdOutput('COM1', false);
  await until(() => drained !== null, 5000, 'the drain to end');
  assert.deepEqual(drained, [null]);
});

test('a callback that throws is reported as uncaught and the next request works', () => {
  const script = `
    const corvane = require(${JSON.stringify(binaryPath)});
    const caught = [];
    process.on('uncaughtException', (error) => {
      caught.push(error.message);
      setImmediate(() => corvane.flush(12345, (next) => console.log(JSON.stringify({ caught, next: next.message }))));
    });
    corvane.flush(12345, () => { throw new Error('thrown by the callback'); });
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 10000 });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), {
    caught: ['thrown by the callback'],
    next: 'Flushing connection (PurgeComm): Invalid handle',
  });
});
