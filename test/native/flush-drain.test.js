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

test('the fd names its port by its low 32 bits, sign-extended', async () => {
  // handle value, fd forms that name it
  const cases = [
    [1, [1.9, 4294967297]],
    [5, [4294967301, 5]],
    [0xfffffffffffffffcn, [-4, 4294967292]],
    [0xffffffff80000000n, [2 ** 31, -(2 ** 31)]],
  ];
  for (const [handle, fds] of cases) {
    sim.setNextHandle(handle);
    const opened = await port.open('COM1');
    for (const form of fds) {
      sim.clearCalls();
      const { args } = await callbackOf((cb) => corvane.flush(form, cb));
      assert.deepEqual(args, [null], `fd ${form}`);
      assert.deepEqual(callsOf('PurgeComm'), [['PurgeComm', opened, 0x000d]], `fd ${form}`);
    }
    await port.close(opened);
  }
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
