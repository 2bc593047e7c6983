'use strict';
// The module used from worker threads: requests of the worker pool call back
// on the worker's own thread; and a worker terminated while requests of every
// kind are in flight goes away without taking the process with it. (The host
// finishes the pool's requests during the worker's teardown, when the worker
// can no longer run JavaScript: their completions must then end quietly.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawn } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { binaryPath, onSimulated } = require('../support/module');
const { nullModemPairs, emptyPair } = require('../support/null-modem');

const [[nameA, nameB], [nameC, nameD]] = nullModemPairs();

// Runs script in a child process, so that a crash shows as its exit status: its status (or the
// signal that ended it) and what it printed.
function runChild(script) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    child.stdout.on('data', (d) => { text += d; });
    child.stderr.on('data', (d) => { text += d; });
    const timer = setTimeout(() => child.kill(), 60000);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ status: signal || code, output: text }); });
  });
}

test('open, list, write, read and close from a worker call back in the worker', async () => {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    const step = (fn) => new Promise((resolve) => fn((...args) => resolve(args)));
    const options = { baudRate: 115200, dataBits: 8 };
    (async () => {
      const seen = [];
      const [e0, ports] = await step((cb) => corvane.list(cb));
      seen.push(['list', e0, Array.isArray(ports)]);
      const [e1, a] = await step((cb) => corvane.open(workerData.a, options, cb));
      const [e2, b] = await step((cb) => corvane.open(workerData.b, options, cb));
      const buffer = Buffer.alloc(4);
      const readAll = async () => {
        for (let filled = 0; filled < 4;) {
          const [error, n] = await step((cb) => corvane.read(b, buffer, filled, 4 - filled, cb));
          if (error) return error;
          filled += n;
        }
        return null;
      };
      const [[e3], e4] = await Promise.all([step((cb) => corvane.write(a, Buffer.from('ping'), cb)), readAll()]);
      const [[e5], [e6]] = await Promise.all([a, b].map((fd) => step((cb) => corvane.close(fd, cb))));
      seen.push(['errors', [e1, e2, e3, e4, e5, e6].map((e) => e && e.message)]);
      seen.push(['read', buffer.toString()]);
      parentPort.postMessage(seen);
    })();`, { eval: true, workerData: { binaryPath, a: nameA, b: nameB } });
  const seen = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  assert.deepEqual(seen, [['list', null, true], ['errors', [null, null, null, null, null, null]], ['read', 'ping']]);
  await worker.terminate();
});

test('a worker terminated with every kind of request in flight leaves the process running', async () => {
  const script = `
    const { Worker } = require('node:worker_threads');
    const corvane = require(${JSON.stringify(binaryPath)});
    ${onSimulated ? `const sim = require(${JSON.stringify(require.resolve('../support/sim'))});
    sim.addDevice(${JSON.stringify(nameC)});
    sim.addDevice(${JSON.stringify(nameD)});
    sim.connect(${JSON.stringify(nameC)}, ${JSON.stringify(nameD)});` : ''}
    const body = \`
      const { parentPort, workerData } = require('node:worker_threads');
      const corvane = require(workerData.binaryPath);
      corvane.open(workerData.path, { baudRate: 115200, dataBits: 8 }, (error, fd) => {
        if (error) throw error;
        corvane.list(() => {});
        corvane.open(workerData.path, { baudRate: 115200, dataBits: 8 }, () => {});
        for (const name of ['get', 'getBaudRate', 'flush', 'drain']) corvane[name](fd, () => {});
        corvane.set(fd, { rts: true }, () => {});
        corvane.update(fd, { baudRate: 9600 }, () => {});
        corvane.write(fd, Buffer.from('abc'), () => {});
        corvane.read(fd, Buffer.alloc(8), 0, 8, () => {});
        parentPort.postMessage('in flight');
        // Keep the loop busy, so that the completions wait for the teardown.
        const end = Date.now() + 500;
        while (Date.now() < end);
      });\`;
    (async () => {
      for (let round = 0; round < 4; round++) {
        const worker = new Worker(body, { eval: true,
          workerData: { binaryPath: ${JSON.stringify(binaryPath)}, path: ${JSON.stringify(nameC)} } });
        await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
        await worker.terminate();
      }
      corvane.open(${JSON.stringify(nameD)}, { baudRate: 115200, dataBits: 8 }, (error, fd) => {
        if (error) throw error;
        corvane.close(fd, () => console.log('survived'));
      });
    })();`;
  const { status, output } = await runChild(script);
  assert.equal(status, 0, output);
  assert.match(output, /survived/);
  // The bytes the workers wrote may still wait at the peer.
  await emptyPair(nameC, nameD);
});

// The callbacks of requests that failed at once (numbers that name no port) wait for the turn's
// check phase when the worker goes: they can no longer be made, and are dropped.
test('a worker terminated while failed requests wait for their callbacks leaves the process running', async () => {
  const script = `
    const { Worker } = require('node:worker_threads');
    const body = \`
      const { parentPort, workerData } = require('node:worker_threads');
      const corvane = require(workerData.binaryPath);
      const turn = () => {
        for (let i = 0; i < 50; i++) {
          corvane.write(12345, Buffer.from('x'), () => {});
          corvane.read(12345, Buffer.alloc(1), 0, 1, () => {});
        }
        setImmediate(turn);
      };
      turn();
      parentPort.postMessage('running');\`;
    (async () => {
      for (let round = 0; round < 10; round++) {
        const worker = new Worker(body, { eval: true, workerData: { binaryPath: ${JSON.stringify(binaryPath)} } });
        await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
        await worker.terminate();
      }
      console.log('survived');
    })();`;
  const { status, output } = await runChild(script);
  assert.equal(status, 0, output);
  assert.match(output, /survived/);
});
