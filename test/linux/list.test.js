'use strict';
// list on a fixture sysfs tree and /dev/serial/by-id, mounted over the real paths in a private
// mount namespace (root only: unshare --mount), so that the module reads /sys and /dev as it
// does on a machine; `corvane list --json` too.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { corvane, binaryPath } = require('../support/module');
const { callbackOf, assertThrowsTypeError } = require('../support/calls');
const sysfs = require('../fixtures/sysfs');

const root = path.resolve(__dirname, '..', '..');
const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];
const notRoot = process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount), as CI runs';

// Runs `node args` with the fixture mounted over /sys and a tmpfs /dev holding the by-id links.
function inFixture(t, nodeArgs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-sysfs-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const links = sysfs.build(dir);
  const hostDev = path.join(dir, 'host-dev');
  fs.mkdirSync(hostDev);
  const q = (text) => `'${text.replace(/'/g, "'\\''")}'`;
  const script = [
    'set -e',
    `mount --bind ${q(path.join(dir, 'sys'))} /sys`,
    `mount --bind /dev ${q(hostDev)}`,
    'mount -t tmpfs tmpfs /dev',
    ...['null', 'zero', 'urandom', 'random'].map((node) => `touch /dev/${node} && mount --bind ${q(`${hostDev}/${node}`)} /dev/${node}`),
    'mkdir -p /dev/serial/by-id',
    ...Object.entries(links).map(([name, target]) => `ln -s ${q(target)} ${q(`/dev/serial/by-id/${name}`)}`),
    `exec ${q(process.execPath)} ${nodeArgs.map(q).join(' ')}`,
  ].join('\n');
  const result = spawnSync('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', script],
    { cwd: root, encoding: 'utf8', timeout: 60000, env: process.env });
  assert.equal(result.status, 0, `${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

test('list refuses a callback that is not a function, and runs as "corvane:ListBaton"', async () => {
  for (const args of [[], [1], [{}]]) assertThrowsTypeError(() => corvane.list(...args), 'First argument must be a function');
  const { args } = await callbackOf((cb) => corvane.list(cb));
  assert.equal(args.length, 2);
  assert.equal(args[0], null);
  for (const port of args[1]) assert.deepEqual(Object.keys(port), KEYS);
});

test('list reports the fixture\'s ports as sysfs describes them, sorted by path', { skip: notRoot }, (t) => {
  // undefined does not survive JSON: each value goes across as [value] or [].
  const program = `require(${JSON.stringify(binaryPath)}).list((error, ports) => {
    if (error) throw error;
    process.stdout.write(JSON.stringify(ports.map((port) =>
      Object.entries(port).map(([key, value]) => [key, value === undefined ? [] : [value]]))));
  });`;
  const ports = JSON.parse(inFixture(t, ['-e', program])).map((entries) =>
    Object.fromEntries(entries.map(([key, value]) => [key, value.length ? value[0] : undefined])));
  assert.deepEqual(ports, sysfs.expected);
  for (const port of ports) assert.deepEqual(Object.keys(port), KEYS);
});

test('`corvane list --json` shows the fixture\'s ports with all eight keys', { skip: notRoot }, (t) => {
  const ports = JSON.parse(inFixture(t, [path.join(root, 'bin', 'corvane.js'), 'list', '--json']));
  const asJson = sysfs.expected.map((port) => Object.fromEntries(KEYS.map((key) => [key, port[key] === undefined ? null : port[key]])));
  assert.deepEqual(ports, asJson);
});
