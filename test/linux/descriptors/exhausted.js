'use strict';
// Run under a low limit of open files (descriptors.test.js): takes every free descriptor of the
// process for a moment, as a process that leaks files does, and prints one JSON line of what the
// module did meanwhile and afterwards. Arguments: the module, the scenario, its ports.
//   list         list before, while no descriptor is free, and after
//   watch        a watcher's events and outcomes across that moment
//   spare-close  close of a port that a worker's loop still watches, once during that moment and
//                once after it: each time the device must be free again at close's callback
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const [binaryPath, scenario, ...ports] = process.argv.slice(2);
const corvane = require(binaryPath);
const { watch } = require(path.join(__dirname, '..', '..', '..', 'lib', 'watch'));

const call = (fn) => new Promise((resolve) => fn((...args) => resolve(args)));
const outcome = ([error, value]) => (error ? { code: error.code, message: error.message } : { value });

// Takes every free descriptor; returns the function that gives them back.
function exhaust() {
  const taken = [];
  for (;;) {
    try {
      taken.push(fs.openSync('/dev/null', 'r'));
    } catch (error) {
      if (error.code !== 'EMFILE') throw error;
      return () => { for (const fd of taken) fs.closeSync(fd); };
    }
  }
}

async function listScenario() {
  const before = outcome(await call((cb) => corvane.list(cb)));
  const release = exhaust();
  const during = outcome(await call((cb) => corvane.list(cb)));
  release();
  const after = outcome(await call((cb) => corvane.list(cb)));
  return { before, during, after };
}

async function watchScenario() {
  const seen = [];
  let afterList = () => {};
  const watcher = watch((cb) => corvane.list((error, found) => {
    cb(error, found);
    afterList(error);
  }), { interval: 20 });
  for (const type of ['add', 'remove']) watcher.on(type, (port) => seen.push(`${type} ${port.path}`));
  watcher.on('error', (error) => seen.push(`error ${error.code}`));
  await new Promise((resolve) => watcher.once('ready', resolve));
  // Right after a poll, so that none is on its way: the next one runs while nothing is free, and
  // the one after it reads the ports again.
  let release;
  await new Promise((resolve) => {
    afterList = () => {
      release = exhaust();
      afterList = resolve;
    };
  });
  release();
  await new Promise((resolve) => { afterList = (error) => { if (!error) resolve(); }; });
  watcher.close();
  return { seen };
}

// A worker that writes once on the port (its loop then has a channel on the fd) and, when told,
// keeps its loop busy until released, so that its channel cannot leave meanwhile.
function startWorker() {
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const corvane = require(workerData.binaryPath);
    parentPort.on('message', (message) => {
      if (message.write !== undefined) {
        corvane.write(message.write, Buffer.from('w'), (error) => parentPort.postMessage(error ? error.message : 'written'));
      } else {
        parentPort.postMessage('holding');
        Atomics.wait(workerData.gate, 0, 0);
        Atomics.store(workerData.gate, 0, 0);
      }
    });`, { eval: true, workerData: { binaryPath, gate } });
  const answer = (message) => new Promise((resolve) => {
    worker.postMessage(message);
    worker.once('message', resolve);
  });
  return {
    write: (fd) => answer({ write: fd }),
    hold: () => answer({ hold: true }),
    release: () => { Atomics.store(gate, 0, 1); Atomics.notify(gate, 0); },
    end: () => worker.terminate(),
  };
}

const OPEN = { baudRate: 9600, dataBits: 8, lock: true };

// Opens the device locked, once the close before has let it go (a device closed while no
// descriptor was free goes once the worker's channel has left).
async function openLocked(device) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const [error, fd] = await call((cb) => corvane.open(device, OPEN, cb));
    if (!error) return fd;
    if (error.code !== 'EBUSY' || Date.now() > deadline) throw error;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function spareCloseScenario() {
  const [device] = ports;
  const worker = startWorker();
  const rounds = [];
  for (const exhausting of [true, false]) {
    const fd = await openLocked(device);
    const written = await worker.write(fd);
    await worker.hold();
    const release = exhausting ? exhaust() : () => {};
    const [closed] = await call((cb) => corvane.close(fd, cb));
    release();
    // The worker's loop is still held: only a device that close has let go opens again now.
    const [reopened, again] = await call((cb) => corvane.open(device, OPEN, cb));
    worker.release();
    if (!reopened) await call((cb) => corvane.close(again, cb));
    rounds.push({ exhausting, written, closed: closed && closed.message, reopened: reopened ? reopened.code : 'opened' });
  }
  await worker.end();
  return { rounds };
}

const scenarios = { list: listScenario, watch: watchScenario, 'spare-close': spareCloseScenario };
scenarios[scenario]().then((result) => process.stdout.write(`${JSON.stringify(result)}\n`));
