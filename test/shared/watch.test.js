'use strict';
// watch() on the binary under test: a device appears in and goes from the machine's device set
// (the simulated platform's setup natively, a registry fixture imported inside Wine).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { scenarios, portRecord, loadScenario } = require('../fixtures/ports');
const { api } = require('../support/port-pairs');
const { onWindows } = require('../support/module');

const INTERVAL = onWindows ? 500 : 100;

// Resolves with the next event `name` of the watcher and how long it took to come.
function next(watcher, name) {
  const started = Date.now();
  return new Promise((resolve) => watcher.once(name, (value) => resolve({ value, ms: Date.now() - started })));
}

test('watch reports a port added and removed, within two intervals, as events and by iteration', { timeout: 60000 }, async (t) => {
  loadScenario(scenarios['no-ports']);
  const watcher = api.watch({ interval: INTERVAL });
  // The watcher keeps no process alive: this test does, while it waits.
  const keepAlive = setInterval(() => {}, 1000);
  t.after(() => {
    clearInterval(keepAlive);
    watcher.close();
    loadScenario(scenarios['no-ports']);
  });
  assert.deepEqual((await next(watcher, 'ready')).value, []);
  const changes = watcher[Symbol.asyncIterator]();

  const scenario = scenarios['builtin-port'];
  const [expected] = scenario.expected.map(portRecord);
  const added = next(watcher, 'add');
  loadScenario(scenario);
  const add = await added;
  assert.deepEqual(add.value, expected);
  assert.ok(add.ms <= 2 * INTERVAL, `'add' came after ${add.ms} ms`);
  assert.deepEqual(watcher.ports, [expected]);

  const removed = next(watcher, 'remove');
  loadScenario(scenarios['no-ports']);
  const remove = await removed;
  assert.deepEqual(remove.value, expected);
  assert.ok(remove.ms <= 2 * INTERVAL, `'remove' came after ${remove.ms} ms`);

  assert.deepEqual((await changes.next()).value, { type: 'add', port: expected });
  assert.deepEqual((await changes.next()).value, { type: 'remove', port: expected });
  const ending = changes.next();
  watcher.close();
  assert.deepEqual(await ending, { value: undefined, done: true });
});

test('watch checks its options', () => {
  for (const [options, message] of [
    [{ interval: 0 }, /^"interval" of watch must be a number of milliseconds/],
    [{ interval: '100' }, /^"interval" of watch must be a number of milliseconds/],
    [{ every: 100 }, /^Unknown option "every" of watch: the options are interval$/],
    [null, /^The options of watch must be an object$/],
  ]) {
    assert.throws(() => api.watch(options), (error) => error instanceof TypeError && message.test(error.message), JSON.stringify(options));
  }
});

test('a process whose only work left is a watcher exits', () => {
  const script = `
    const { api } = require(${JSON.stringify(path.join(__dirname, '..', 'support', 'port-pairs.js'))});
    const watcher = api.watch({ interval: 20 });
    watcher.on('add', () => {});
    watcher.once('ready', () => process.stderr.write('ready'));
    (async () => { for await (const change of watcher) void change; })();
  `;
  // Inside Wine the child's standard output must not be a pipe.
  const result = spawnSync(process.execPath, ['-e', script], { timeout: 30000, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  assert.equal(result.error, undefined);
  assert.equal(result.signal, null, 'ended by the time limit: the watcher kept it alive');
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, 'ready');
});
