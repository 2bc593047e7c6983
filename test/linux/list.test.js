'use strict';
// list on a fixture sysfs tree and /dev/serial/by-id, mounted over the real paths in a private
// mount namespace (root only: unshare --mount), so that the module reads /sys and /dev as it
// does on a machine; `corvane list --json` too.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { corvane, binaryPath } = require('../support/module');
const { callbackOf, assertThrowsTypeError } = require('../support/calls');
const sysfs = require('../fixtures/sysfs');
const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace');

const root = path.resolve(__dirname, '..', '..');
const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];
const notRoot = process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount), as CI runs';

// Runs `node args` with the fixture mounted over /sys and a tmpfs /dev holding the by-id links.
function inFixture(nodeArgs) {
  const result = runWithSysfsFixture(sysfs, nodeArgs, { cwd: root });
  assert.equal(result.status, 0, `${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

// (Its resource name is shown by the shared list tests, on both systems.)
test('list refuses a callback that is not a function, and gives this machine\'s ports with the eight keys', async () => {
  for (const args of [[], [1], [{}]]) assertThrowsTypeError(() => corvane.list(...args), 'First argument must be a function');
  const { args } = await callbackOf((cb) => corvane.list(cb));
  assert.equal(args.length, 2);
  assert.equal(args[0], null);
  for (const port of args[1]) assert.deepEqual(Object.keys(port), KEYS);
});

test('list reports the fixture\'s ports as sysfs describes them, sorted by path', { skip: notRoot }, () => {
  // undefined does not survive JSON: each value goes across as [value] or [].
  const program = `require(${JSON.stringify(binaryPath)}).list((error, ports) => {
    if (error) throw error;
    process.stdout.write(JSON.stringify(ports.map((port) =>
      Object.entries(port).map(([key, value]) => [key, value === undefined ? [] : [value]]))));
  });`;
  const ports = JSON.parse(inFixture(['-e', program])).map((entries) =>
    Object.fromEntries(entries.map(([key, value]) => [key, value.length ? value[0] : undefined])));
  assert.deepEqual(ports, sysfs.expected);
  for (const port of ports) assert.deepEqual(Object.keys(port), KEYS);
});

test('`corvane list --json` shows the fixture\'s ports with all eight keys', { skip: notRoot }, () => {
  const ports = JSON.parse(inFixture([path.join(root, 'bin', 'corvane.js'), 'list', '--json']));
  const asJson = sysfs.expected.map((port) => Object.fromEntries(KEYS.map((key) => [key, port[key] === undefined ? null : port[key]])));
  assert.deepEqual(ports, asJson);
});
