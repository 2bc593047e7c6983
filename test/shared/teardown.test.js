'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { corvane, binaryPath, onSimulated } = require('../support/module');
const { nullModemPairs, untilPending, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');

const [[nameA, nameB], [nameC, nameD]] = nullModemPairs();

// A worker that opens a port of its own, starts a transfer that cannot end
// by itself, and reports that it has started it, with the port's fd.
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
      parentPort.postMessage({ started: workerData.kind, fd });
    });`, { eval: true, workerData: { binaryPath, path, kind } });
}

test('a worker terminated with a transfer pending goes away; the main thread port works on', async () => {
  const a = await port.open(nameA);
  const b = await port.open(nameB);
  try {
    const hold = onSimulated ? require('../support/sim') : null;
    if (hold) hold.holdOutput(nameC, true);
    for (const kind of ['read', 'write']) {
      const worker = workerWithPendingTransfer(nameC, kind);
      const message = await new Promise((resolve, reject) => {
        worker.once('message', resolve);
        worker.once('error', reject);
      });
      assert.equal(message.started, kind, `${kind} started in the worker`);
      await untilPending(nameC);
      assert.equal(await worker.terminate(), 1);
      // The worker's port stays open, and any thread may close it. Deno's terminate() resolves
      // before the worker's environment has gone, and until then its loop goes on writing: the
      // close ends the worker's transfer, so that nothing it sends follows the bytes below.
      await port.close(message.fd);
    }
    if (hold) hold.holdOutput(nameC, false);
    await emptyPair(nameC, nameD);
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
    ${onSimulated ? `const sim = require(${JSON.stringify(require.resolve('../support/sim'))});
    sim.addDevice(${JSON.stringify(nameD)});` : ''}
    corvane.open(${JSON.stringify(nameD)}, { baudRate: 9600, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      corvane.read(fd, Buffer.alloc(4), 0, 4, () => {});
      corvane.read(fd, Buffer.alloc(4), 0, 4, () => {});
      ${onSimulated ? `sim.until(() => sim.pending(${JSON.stringify(nameD)}) >= 1, 10000).then(() => process.exit(7));`
    : 'setImmediate(() => process.exit(7));'}
    });`;
  const status = await new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: 'inherit' });
    const timer = setTimeout(() => { child.kill(); resolve('still running'); }, 10000);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
  });
  assert.equal(status, 7);
});
