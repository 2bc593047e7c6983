'use strict';
// watch() on the binary under test: a device appears in and goes from the machine's device set
// (the simulated platform's setup, a registry fixture imported inside Wine). Those sets are
// Windows device trees; on Linux ports come and go in sysfs (test/web/sysfs-events.test.js).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { childStderrNotOwn } = require('../support/runtimes');
const { scenarios, portRecord, loadScenario } = require('../fixtures/ports');
const { api } = require('../support/port-class-pairs');
const { onWindows, onLinux } = require('../support/module');

const INTERVAL = onWindows ? 500 : 100;
const [BUILTIN] = scenarios['builtin-port'].expected.map(portRecord);
const scenarioSkip = onLinux && 'the port scenarios are Windows device trees; sysfs events: test/web/sysfs-events.test.js';

// Resolves with the next event `name` of the watcher and how long it took to come.
function next(watcher, name) {
  const started = Date.now();
  return new Promise((resolve) => watcher.once(name, (value) => resolve({ value, ms: Date.now() - started })));
}

// A watcher that the test closes when it ends, on a machine without ports.
function startWatcher(t, options = { interval: INTERVAL }) {
  loadScenario(scenarios['no-ports']);
  const watcher = api.watch(options);
  t.after(() => {
    watcher.close();
    loadScenario(scenarios['no-ports']);
  });
  return watcher;
}

// Runs `script` in a node process of its own (the binary under test, as the suite's), with the
// paths of the support modules as PORT_PAIRS and PORTS_FIXTURES; returns its exit and stderr.
function runChild(script) {
  const header = `
    const PORT_PAIRS = ${JSON.stringify(path.join(__dirname, '..', 'support', 'port-class-pairs.js'))};
    const PORTS_FIXTURES = ${JSON.stringify(path.join(__dirname, '..', 'fixtures', 'ports'))};
  `;
  // Inside Wine the child's standard output must not be a pipe.
  const result = spawnSync(process.execPath, ['-e', header + script], { timeout: 60000, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  assert.equal(result.error, undefined);
  assert.equal(result.signal, null, `ended by the time limit:\n${result.stderr}`);
  return { status: result.status, stderr: result.stderr };
}

test('watch reports a port added and removed, within two intervals, as events and by iteration', { timeout: 60000, skip: scenarioSkip }, async (t) => {
  const watcher = startWatcher(t);
  assert.deepEqual((await next(watcher, 'ready')).value, []);
  const changes = watcher[Symbol.asyncIterator]();

  const added = next(watcher, 'add');
  loadScenario(scenarios['builtin-port']);
  const add = await added;
  assert.deepEqual(add.value, BUILTIN);
  assert.ok(add.ms <= 2 * INTERVAL, `'add' came after ${add.ms} ms`);
  assert.deepEqual(watcher.ports, [BUILTIN]);

  const removed = next(watcher, 'remove');
  loadScenario(scenarios['no-ports']);
  const remove = await removed;
  assert.deepEqual(remove.value, BUILTIN);
  assert.ok(remove.ms <= 2 * INTERVAL, `'remove' came after ${remove.ms} ms`);

  assert.deepEqual((await changes.next()).value, { type: 'add', port: BUILTIN });
  assert.deepEqual((await changes.next()).value, { type: 'remove', port: BUILTIN });
  const ending = changes.next();
  watcher.close();
  assert.deepEqual(await ending, { value: undefined, done: true });
});

test('two next() calls made at once settle in call order, with the next two events', { timeout: 60000, skip: scenarioSkip }, async (t) => {
  const watcher = startWatcher(t);
  await next(watcher, 'ready');
  const changes = watcher[Symbol.asyncIterator]();
  const [settled] = await Promise.all([
    Promise.all([changes.next(), changes.next()]),
    (async () => {
      const added = next(watcher, 'add');
      loadScenario(scenarios['builtin-port']);
      await added;
      const removed = next(watcher, 'remove');
      loadScenario(scenarios['no-ports']);
      await removed;
    })(),
  ]);
  assert.deepEqual(settled, [{ value: { type: 'add', port: BUILTIN }, done: false },
    { value: { type: 'remove', port: BUILTIN }, done: false }]);
});

test('close ends every next() that waits, each with done', async (t) => {
  const watcher = startWatcher(t);
  await next(watcher, 'ready');
  const changes = watcher[Symbol.asyncIterator]();
  const waiting = Promise.all([changes.next(), changes.next(), changes.next()]);
  watcher.close();
  assert.deepEqual(await waiting, Array(3).fill({ value: undefined, done: true }));
});

test('an iterator gets the events from its start on: nothing is kept for listeners', { timeout: 60000, skip: scenarioSkip }, async (t) => {
  const watcher = startWatcher(t);
  await next(watcher, 'ready');
  const added = next(watcher, 'add');
  loadScenario(scenarios['builtin-port']);
  await added;
  // Opened after the 'add' went to the listener: its first event is the 'remove' that follows.
  const changes = watcher[Symbol.asyncIterator]();
  const removed = next(watcher, 'remove');
  loadScenario(scenarios['no-ports']);
  await removed;
  assert.deepEqual((await changes.next()).value, { type: 'remove', port: BUILTIN });
});

test('watch checks its options', () => {
  for (const [options, message, code] of [
    [{ interval: 0 }, /^"interval" of watch must be a number of milliseconds/, 'ERR_OUT_OF_RANGE'],
    [{ interval: '100' }, /^"interval" of watch must be a number of milliseconds/, 'ERR_INVALID_ARG_TYPE'],
    [{ persistent: 'yes' }, /^"persistent" of watch must be true or false, not yes$/, 'ERR_INVALID_ARG_TYPE'],
    [{ every: 100 }, /^Unknown option "every" of watch: the options are interval, persistent$/, 'ERR_INVALID_ARG_VALUE'],
    [null, /^The options of watch must be an object$/, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    const refused = (error) => error instanceof TypeError && error.code === code && message.test(error.message);
    assert.throws(() => api.watch(options), refused, JSON.stringify(options));
  }
});

test('a watcher keeps its process alive while it is open, unless persistent is false', { skip: childStderrNotOwn }, () => {
  for (const [options, expected] of [[{ interval: 20 }, 'ready alive'], [{ interval: 20, persistent: false }, 'ready']]) {
    const { status, stderr } = runChild(`
      const { api } = require(PORT_PAIRS);
      const watcher = api.watch(${JSON.stringify(options)});
      watcher.once('ready', () => {
        process.stderr.write('ready');
        // Unref'd: only the watcher can keep the process alive until it fires.
        setTimeout(() => {
          process.stderr.write(' alive');
          watcher.close();
        }, 200).unref();
      });
    `);
    assert.deepEqual({ status, stderr }, { status: 0, stderr: expected }, JSON.stringify(options));
  }
});

test('a listener that throws reaches the process as an uncaught exception, and the watcher goes on', { timeout: 120000, skip: scenarioSkip || childStderrNotOwn }, () => {
  const { status, stderr } = runChild(`
    const { api } = require(PORT_PAIRS);
    const { scenarios, loadScenario } = require(PORTS_FIXTURES);
    loadScenario(scenarios['no-ports']);
    const thrown = [];
    process.on('uncaughtException', (error) => thrown.push(error.message));
    const watcher = api.watch({ interval: ${INTERVAL} });
    watcher.once('ready', () => loadScenario(scenarios['builtin-port']));
    watcher.on('add', () => loadScenario(scenarios['no-ports']));
    watcher.on('add', () => { throw new Error('thrown by a listener'); });
    watcher.on('remove', (port) => {
      process.stderr.write(JSON.stringify({ thrown, removed: port.path }));
      watcher.close();
    });
  `);
  assert.equal(status, 0, stderr);
  assert.deepEqual(JSON.parse(stderr), { thrown: ['thrown by a listener'], removed: BUILTIN.path });
});
