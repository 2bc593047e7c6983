'use strict';
// waitFor on the binary under test, by name and by USB identity, as the machine's device set
// changes (the simulated platform's setup, a registry fixture inside Wine; on Linux the sysfs
// fixture: test/linux/device-events.test.js), and its argument checks on every system.
const assert = require('node:assert/strict');
const { test, after } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { onLinux } = require('../support/module');

const scenarioSkip = onLinux && 'the port scenarios are Windows device trees; Linux: test/linux/device-events.test.js';
const rejection = (promise) => promise.then(() => assert.fail('the Promise resolved'), (error) => error);

test('waitFor resolves once the port is listed, by name or by identity, and at once when it is', { skip: scenarioSkip, timeout: 120000 }, async () => {
  const { scenarios, portRecord, loadScenario } = require('../fixtures/ports');
  after(() => loadScenario(scenarios['no-ports']));
  loadScenario(scenarios['no-ports']);
  const [com4, com12] = scenarios['walk-order'].expected.map(portRecord).filter((port) => port.vendorId);
  const byName = api.waitFor(com4.path);
  const byIdentity = api.waitFor({ vendorId: com12.vendorId, productId: com12.productId });
  loadScenario(scenarios['walk-order']);
  assert.deepEqual(await byName, com4);
  assert.deepEqual(await byIdentity, com12);
  assert.deepEqual(await api.waitFor({ pnpId: com4.pnpId, vendorId: com4.vendorId.toLowerCase() }), com4);
});

test('waitFor rejects wrong arguments with a TypeError, having started nothing', async () => {
  for (const [target, options, message, code] of [
    ['', undefined, 'The path of waitFor must not be empty', 'ERR_INVALID_ARG_VALUE'],
    [42, undefined, 'The first argument of waitFor must be a path or a filter object of list()\'s keys', 'ERR_INVALID_ARG_TYPE'],
    [null, undefined, 'The first argument of waitFor must be a path or a filter object of list()\'s keys', 'ERR_INVALID_ARG_TYPE'],
    [['COM3'], undefined, 'The first argument of waitFor must be a path or a filter object of list()\'s keys', 'ERR_INVALID_ARG_TYPE'],
    [{}, undefined, 'A waitFor filter needs at least one key', 'ERR_INVALID_ARG_VALUE'],
    [{ vendorId: undefined }, undefined, 'A waitFor filter needs at least one key', 'ERR_INVALID_ARG_VALUE'],
    [{ usbVendorId: 0x0403 }, undefined, 'Unknown key "usbVendorId" of a waitFor filter: the keys are path, manufacturer, serialNumber, pnpId, locationId, friendlyName, vendorId, productId', 'ERR_INVALID_ARG_VALUE'],
    [{ vendorId: 0x0403 }, undefined, '"vendorId" of a waitFor filter must be a string, not number', 'ERR_INVALID_ARG_TYPE'],
    ['COM3', null, 'The options of waitFor must be an object', 'ERR_INVALID_ARG_TYPE'],
    ['COM3', { signal: {} }, '"signal" of waitFor must be an AbortSignal', 'ERR_INVALID_ARG_TYPE'],
    ['COM3', { timeout: -1 }, '"timeout" of waitFor must be a number of milliseconds from 0 to 2147483647, not -1', 'ERR_OUT_OF_RANGE'],
  ]) {
    const error = await rejection(api.waitFor(target, options));
    assert.ok(error instanceof TypeError, `${JSON.stringify([target, options])}: ${error}`);
    assert.equal(error.message, message);
    assert.equal(error.code, code, message);
  }
  const aborted = await rejection(api.waitFor('COM3', { signal: AbortSignal.abort() }));
  assert.deepEqual([aborted.name, aborted.code], ['AbortError', 'ABORT_ERR']);
});
