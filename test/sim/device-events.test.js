'use strict';
// The Windows device events on the simulated platform: the registration for COM port interface
// notifications, the lists that follow them, and the fallback to polling where the system has
// no such notifications (Wine has none) or refuses the registration.
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const sim = require('../support/sim');
const { api } = require('../support/port-class-pairs');
const { scenarios, portRecord } = require('../fixtures/ports');

const [BUILTIN] = scenarios['builtin-port'].expected.map(portRecord);
// No poll comes within a test's time.
const NEVER = 2147483647;

beforeEach(() => sim.reset());

const next = (watcher, type) => new Promise((resolve) => watcher.once(type, resolve));

// The Port layer over the module, whose own device watch's callback the test can also hand a
// change that this platform cannot make (report() gives that callback); lists() resolves once
// the module has been asked for the list `count` more times.
function reportingApi() {
  const { createApi } = require('../../lib/api');
  const { corvane } = require('../support/module');
  let callback = null;
  let listed = 0;
  const listeners = [];
  const binding = {
    ...corvane,
    watchDevices: (given) => {
      callback = given;
      return corvane.watchDevices(given);
    },
    list: (given) => corvane.list((...args) => {
      listed += 1;
      for (const listener of listeners.splice(0)) listener();
      given(...args);
    }),
  };
  const lists = async (count) => {
    const target = listed + count;
    while (listed < target) await new Promise((resolve) => listeners.push(resolve));
  };
  return { api: createApi(binding), report: () => callback, lists };
}

async function readyWatcher(t, options) {
  sim.loadSetup(scenarios['no-ports']);
  const watcher = api.watch(options);
  t.after(() => watcher.close());
  await next(watcher, 'ready');
  return watcher;
}

test('with notifications a watcher lists at each one and at no other time; the last to close unregisters', async (t) => {
  const watcher = await readyWatcher(t, { interval: NEVER });
  const second = await readyWatcher(t, { interval: NEVER });
  assert.deepEqual([watcher.source, second.source], ['events', 'events']);
  // One registration, for COM port interfaces, shared by both.
  assert.deepEqual(sim.callsOf('CM_Register_Notification'), [['CM_Register_Notification', sim.COM_PORT_INTERFACE]]);
  assert.equal(sim.counts().registrations, 1);

  // A setup that changes without a notice is not seen until the next notice.
  sim.loadSetup(scenarios['builtin-port'], { notify: false });
  // Each watcher lists on its own: the port is removed only once both have seen it.
  const added = Promise.all([next(watcher, 'add'), next(second, 'add')]);
  assert.equal(sim.notifyInterface(sim.COM_PORT_INTERFACE, true, '\\\\?\\ACPI#PNP0501#1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}'), 1);
  assert.deepEqual(await added, [BUILTIN, BUILTIN]);
  // Another interface class is not the module's.
  assert.equal(sim.notifyInterface('{A5DCBF10-6530-11D2-901F-00C04FB951ED}', true), 0);

  const removed = next(second, 'remove');
  sim.loadSetup(scenarios['no-ports']);
  assert.deepEqual(await removed, BUILTIN);

  watcher.close();
  assert.equal(sim.counts().registrations, 1);
  second.close();
  assert.equal(sim.counts().registrations, 0);
  assert.equal(sim.callsOf('CM_Unregister_Notification').length, 1);
});

test('without notifications, or with the registration refused, a watcher polls', async (t) => {
  for (const [what, arrange] of [
    ['CM_Register_Notification absent', () => sim.absent('CM_Register_Notification', true)],
    ['CM_Unregister_Notification absent', () => sim.absent('CM_Unregister_Notification', true)],
    ['the registration refused (CR_OUT_OF_MEMORY)', () => sim.fail('CM_Register_Notification', 0x2)],
  ]) {
    sim.reset();
    arrange();
    const watcher = await readyWatcher(t, { interval: 20 });
    assert.equal(watcher.source, 'poll', what);
    assert.equal(sim.counts().registrations, 0, what);
    const added = next(watcher, 'add');
    sim.loadSetup(scenarios['builtin-port'], { notify: false });
    assert.deepEqual(await added, BUILTIN, what);
    watcher.close();
  }
});

test('a waitFor holds the registration while it waits, and lets it go when it resolves', async () => {
  sim.loadSetup(scenarios['no-ports']);
  const waiting = api.waitFor(BUILTIN.path);
  assert.equal(sim.counts().registrations, 1);
  sim.loadSetup(scenarios['builtin-port']);
  assert.deepEqual(await waiting, BUILTIN);
  assert.equal(sim.counts().registrations, 0);
});

test('a source that fails makes its watchers poll from then on', async (t) => {
  // A failure of the source, as a Linux socket that errors would report it.
  const { api: reporting, report } = reportingApi();
  sim.loadSetup(scenarios['no-ports']);
  const watcher = reporting.watch({ interval: 20 });
  t.after(() => watcher.close());
  await next(watcher, 'ready');
  assert.deepEqual([watcher.source, sim.counts().registrations], ['events', 1]);
  report()({ type: 'failed', error: new Error('Watching devices (recvmsg): No buffer space available') });
  assert.deepEqual([watcher.source, sim.counts().registrations], ['poll', 0]);
  const added = next(watcher, 'add');
  sim.loadSetup(scenarios['builtin-port'], { notify: false });
  assert.deepEqual(await added, BUILTIN);
});

test('a wait whose source fails polls from then on, until the port is there', { timeout: 60000 }, async () => {
  const { api: reporting, report, lists } = reportingApi();
  sim.loadSetup(scenarios['no-ports']);
  const waiting = reporting.waitFor(BUILTIN.path, { timeout: 50000 });
  await lists(1);
  assert.equal(sim.counts().registrations, 1);
  report()({ type: 'failed', error: new Error('Watching devices (recvmsg): No buffer space available') });
  assert.equal(sim.counts().registrations, 0);
  // The port comes only after the wait has looked twice without the source.
  await lists(2);
  sim.loadSetup(scenarios['builtin-port'], { notify: false });
  assert.deepEqual(await waiting, BUILTIN);
});

test('changes the system dropped make every watcher list again', async (t) => {
  const { api: reporting, report } = reportingApi();
  sim.loadSetup(scenarios['no-ports']);
  const watcher = reporting.watch({ interval: NEVER });
  t.after(() => watcher.close());
  await next(watcher, 'ready');
  sim.loadSetup(scenarios['builtin-port'], { notify: false });
  const added = next(watcher, 'add');
  report()({ type: 'overflow' });
  assert.deepEqual(await added, BUILTIN);
  assert.equal(watcher.source, 'events');
});

test('a worker that ends while it watches takes its registration with it', async () => {
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const { api } = require(${JSON.stringify(require.resolve('../support/port-class-pairs'))});
    const watcher = api.watch();
    watcher.once('ready', () => parentPort.postMessage(watcher.source));
  `, { eval: true });
  const [source] = await new Promise((resolve) => worker.once('message', (...args) => resolve(args)));
  assert.deepEqual([source, sim.counts().registrations], ['events', 1]);
  await worker.terminate();
  assert.equal(sim.counts().registrations, 0);
});
