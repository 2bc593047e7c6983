'use strict';
// Environments that go away with transfers and drains pending on the Linux module.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath } = require('../support/module');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');

const { links: [pathA, pathB] } = startPair();

test('a worker terminated with a read, a write, a drain and a break pending goes away; its port works on', async () => {
  const a = await port.open(pathA);
  const b = await port.open(pathB);
  try {
    // The worker queues on the main thread's port: its own channel on its own loop.
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const corvane = require(workerData.binaryPath);
      corvane.read(workerData.fd, Buffer.alloc(16), 0, 16, () => parentPort.postMessage('read ended'));
      corvane.write(workerData.fd, Buffer.alloc(16 << 20, 0x55), () => parentPort.postMessage('write ended'));
      corvane.drain(workerData.fd, () => {});
      // Ended with the worker: the main thread's write below would wait for it otherwise.
      corvane.sendBreak(workerData.fd, 600000, () => {});
      parentPort.postMessage('started');`, { eval: true, workerData: { binaryPath, fd: a } });
    const message = await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    // Whether or not the transfers have reached the terminal yet, the termination must hold.
    assert.equal(message, 'started');
    assert.equal(await worker.terminate(), 1);
    await port.ok((cb) => corvane.flush(b, cb));
    await port.write(a, Buffer.from('still here'));
    // What the worker's write had sent may still be on its way.
    let received = Buffer.alloc(0);
    while (!received.toString('latin1').endsWith('still here')) {
      received = Buffer.concat([received, await port.readExactly(b, 1)]);
    }
  } finally {
    await port.close(a);
    await port.close(b);
  }
});

// A process that exits with reads pending: test/shared/teardown.test.js, which runs here too.

test('a process whose only port is open but idle ends by itself', async () => {
  // Writes that finish at their call, one started from the callback of the other: nothing of
  // theirs may keep the loop running afterwards.
  const script = `
    const corvane = require(${JSON.stringify(binaryPath)});
    corvane.open(${JSON.stringify(pathB)}, { baudRate: 9600, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      corvane.write(fd, Buffer.from('x'), (error) => {
        if (error) throw error;
        corvane.write(fd, Buffer.from('y'), (error) => { if (error) throw error; });
      });
    });`;
  const status = await new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: 'inherit' });
    const timer = setTimeout(() => { child.kill(); resolve('still running'); }, 10000);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
  assert.equal(status, 0);
  const fd = await port.open(pathA);
  await port.ok((cb) => corvane.flush(fd, cb));
  await port.close(fd);
});
