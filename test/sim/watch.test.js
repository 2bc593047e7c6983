'use strict';
// watch() where only the simulated platform can make many ports come and go at once: the bound
// on what an iterator that does not read holds, and what close() drops.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const sim = require('../support/sim');
const { api } = require('../support/port-class-pairs');
const { MAX_QUEUED } = require('../../lib/watch');

const INTERVAL = 20;
const PORTS = 700;

// `count` built-in ports, COM1 to COM<count>.
function manyPorts(count) {
  const numbers = Array.from({ length: count }, (_, i) => i + 1);
  return {
    devices: numbers.map((n) => ({
      instanceId: `ACPI\\PNP0501\\${n}`,
      properties: { FriendlyName: `Communications Port (COM${n})`, Mfg: '(Standard port types)' },
      hardwareKey: { PortName: `COM${n}` },
    })),
    keys: [],
    expected: [],
  };
}
const NONE = manyPorts(0);

// Resolves once the watcher has emitted `count` events `name`.
function events(watcher, name, count) {
  return new Promise((resolve) => {
    let seen = 0;
    const listener = () => {
      seen += 1;
      if (seen === count) {
        watcher.removeListener(name, listener);
        resolve();
      }
    };
    watcher.on(name, listener);
  });
}

test(`an iterator that does not read holds at most ${MAX_QUEUED} events, drops newer ones with a warning, and goes on`, { timeout: 60000 }, async (t) => {
  sim.loadSetup(NONE);
  const watcher = api.watch({ interval: INTERVAL });
  const warnings = [];
  const onWarning = (warning) => warnings.push(warning.message);
  process.on('warning', onWarning);
  t.after(() => {
    process.removeListener('warning', onWarning);
    watcher.close();
    sim.loadSetup(NONE);
  });
  await new Promise((resolve) => watcher.once('ready', resolve));
  const changes = watcher[Symbol.asyncIterator]();

  const added = events(watcher, 'add', PORTS);
  sim.loadSetup(manyPorts(PORTS));
  await added;
  const removed = events(watcher, 'remove', PORTS);
  sim.loadSetup(NONE);
  await removed;

  const got = [];
  for (let i = 0; i < MAX_QUEUED; i++) got.push((await changes.next()).value);
  assert.deepEqual(got.map((change) => change.type), [
    ...Array(PORTS).fill('add'), ...Array(MAX_QUEUED - PORTS).fill('remove'),
  ]);
  assert.equal(warnings.filter((message) => message.startsWith(`watch: ${MAX_QUEUED} events wait`)).length, 1, warnings.join('\n'));

  // The dropped events are gone; the next change comes next.
  const next = changes.next();
  sim.loadSetup(manyPorts(1));
  const { value } = await next;
  assert.deepEqual([value.type, value.port.path], ['add', 'COM1']);
});

test('close ends an iterator at once and drops what it held', { timeout: 60000 }, async (t) => {
  sim.loadSetup(NONE);
  const watcher = api.watch({ interval: INTERVAL });
  t.after(() => {
    watcher.close();
    sim.loadSetup(NONE);
  });
  await new Promise((resolve) => watcher.once('ready', resolve));
  const changes = watcher[Symbol.asyncIterator]();
  const added = events(watcher, 'add', 3);
  sim.loadSetup(manyPorts(3));
  await added;
  watcher.close();
  assert.deepEqual(await changes.next(), { value: undefined, done: true });
  // An iterator opened on a closed watcher is done too.
  assert.deepEqual(await watcher[Symbol.asyncIterator]().next(), { value: undefined, done: true });
});

test('a poll whose list fails reports the error and compares nothing: no port is removed and added again', { timeout: 60000 }, async (t) => {
  sim.loadSetup(manyPorts(3));
  const watcher = api.watch({ interval: INTERVAL });
  t.after(() => watcher.close());
  await new Promise((resolve) => watcher.once('ready', resolve));
  const seen = [];
  watcher.on('error', (error) => seen.push(`error ${error.code}`));
  for (const type of ['add', 'remove']) watcher.on(type, (port) => seen.push(`${type} ${port.path}`));
  // A fourth port comes; the list that follows fails once with ERROR_TOO_MANY_OPEN_FILES, and
  // the one after it finds the port.
  sim.fail('SetupDiGetClassDevsA', 4);
  sim.loadSetup(manyPorts(4));
  await new Promise((resolve) => watcher.on('add', (port) => { if (port.path === 'COM4') resolve(); }));
  assert.deepEqual(seen, ['error EMFILE', 'add COM4']);
});
