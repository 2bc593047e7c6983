'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath, onWindows } = require('../support/module');
const { nullModemPairs } = require('../support/ports');
const { port } = require('../support/port');

const [[nameA, nameB], [nameC, nameD]] = nullModemPairs();

// A worker that opens a port of its own, starts a transfer that cannot end
// by itself, and reports when it is pending.
function workerWithPendingTransfer(path, kind) {
  return new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    corvane.open(workerData.path, { baudRate: 115200, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      if (workerData.kind === 'read') {
        corvane.read(fd, Buffer.alloc(16), 0, 16, () => parentPort.postMessage('read ended'));
      } else {
        // More than a pseudo-terminal buffers while nobody reads the other end.
        corvane.write(fd, Buffer.alloc(64 << 20, 0x55), () => parentPort.postMessage('write ended'));
      }
      setTimeout(() => parentPort.postMessage('pending'), 200);
    });`, { eval: true, workerData: { binaryPath, path, kind } });
}

// What the cancelled write had sent still flows through the pseudo-terminals
// under Wine; the peer throws it away so that later tests find the pair empty.
async function discardInput(path) {
  const fd = await port.open(path);
  for (let i = 0; i < 5; i++) {
    await port.ok((cb) => corvane.flush(fd, cb));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await port.close(fd);
}

test('a worker terminated with a transfer pending goes away; the main thread port works on', async () => {
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  try {
    const hold = onWindows ? null : require('../support/sim');
    if (hold) hold.holdOutput(nameC, true);
    for (const kind of ['read', 'write']) {
      const worker = workerWithPendingTransfer(nameC, kind);
      const message = await new Promise((resolve, reject) => {
        worker.once('message', resolve);
        worker.once('error', reject);
      });
      assert.equal(message, 'pending', `${kind} is pending in the worker`);
      assert.equal(await worker.terminate(), 1);
    }
    await discardInput(nameD);
    await port.write(a, Buffer.from('still here'));
    assert.equal((await port.readExactly(b, 10)).toString(), 'still here');
  } finally {
    await port.close(a);
    await port.close(b);
  }
});

test('a process that exits with transfers pending exits promptly', async () => {
  const script = `
    const corvane = require(${JSON.stringify(binaryPath)});
    ${onWindows ? '' : `const sim = require(${JSON.stringify(require.resolve('../support/sim'))});
    sim.addDevice(${JSON.stringify(nameD)});`}
    corvane.open(${JSON.stringify(nameD)}, { baudRate: 9600, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      corvane.read(fd, Buffer.alloc(4), 0, 4, () => {});
      corvane.read(fd, Buffer.alloc(4), 0, 4, () => {});
      setTimeout(() => process.exit(7), 100);
    });`;
  const status = await new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: 'inherit' });
    const timer = setTimeout(() => { child.kill(); resolve('still running'); }, 10000);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
  assert.equal(status, 7);
});
