// list, from the port scenarios of test/fixtures/ports: on the simulated
// platform, inside Wine on the real SetupAPI and registry. The scenarios are
// Windows device trees; on Linux the ports come from sysfs, whose fixture
// test/linux/list.test.js mounts.
'use strict';
const { test, after } = require('node:test');
const { withoutNativeAsyncContext } = require('../support/runtimes');
const asyncHooks = require('node:async_hooks');
const assert = require('node:assert/strict');
const { corvane, onSimulated, onLinux } = require('../support/module');
const { callbackOf, assertThrowsTypeError } = require('../support/calls');
const { scenarios, portRecord, loadScenario, KEYS } = require('../fixtures/ports');

async function listPorts() {
  const { args, receiver } = await callbackOf((cb) => corvane.list(cb));
  assert.equal(args.length, 2, 'a successful list calls back with two arguments');
  assert.equal(args[0], null);
  assert.equal(receiver, undefined);
  assert.ok(Array.isArray(args[1]));
  return args[1];
}

// The simulated platform also shows that nothing stayed open.
function assertNothingOpen() {
  if (!onSimulated) return;
  const { keys, sets } = require('../support/sim').counts();
  assert.deepEqual({ keys, sets }, { keys: 0, sets: 0 }, 'every registry key and device set is closed');
}

// Inside Wine the prefix's registry outlives this file: leave no port behind.
after(() => { if (!onLinux) loadScenario(scenarios['no-ports']); });
const scenarioSkip = onLinux && 'the scenarios are Windows device trees: test/linux/list.test.js lists a sysfs fixture';

test('list refuses a callback that is not a function, before starting anything', () => {
  for (const args of [[], [1], ['cb'], [{}], [null]]) {
    assertThrowsTypeError(() => corvane.list(...args), 'First argument must be a function');
  }
});

test('list runs as the asynchronous resource "corvane:ListBaton"', { skip: withoutNativeAsyncContext }, async () => {
  if (!onLinux) loadScenario(scenarios['no-ports']);
  const types = [];
  const hook = asyncHooks.createHook({ init: (id, type) => types.push(type) }).enable();
  try {
    await listPorts();
  } finally {
    hook.disable();
  }
  assert.ok(types.includes('corvane:ListBaton'), types.join(', '));
});

for (const [name, scenario] of Object.entries(scenarios)) {
  test(`${name}: ${scenario.description}`, { skip: scenarioSkip }, async () => {
    loadScenario(scenario);
    const ports = await listPorts();
    assert.deepEqual(ports, scenario.expected.map(portRecord));
    for (const port of ports) {
      assert.deepEqual(Object.keys(port), KEYS, 'all eight keys, in their order');
      assert.equal(Object.getPrototypeOf(port), Object.prototype);
    }
    assertNothingOpen();
  });
}

test('two lists at the same time each get the whole result', { skip: scenarioSkip }, async () => {
  const scenario = scenarios['walk-order'];
  loadScenario(scenario);
  const results = await Promise.all([listPorts(), listPorts(), listPorts()]);
  for (const ports of results) assert.deepEqual(ports, scenario.expected.map(portRecord));
  assertNothingOpen();
});
