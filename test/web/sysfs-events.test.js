'use strict';
// serial over the Linux ports that sysfs shows: the fixture tree mounted over /sys in a private
// mount namespace (root only: unshare --mount), with a pseudo-terminal bound over its ttyUSB0, so
// that a port with a USB identity carries real bytes and can be taken away.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { RUNTIMES, currentRuntime } = require('../support/runtimes');
const { onLinux, binaryPath } = require('../support/module');

const root = path.resolve(__dirname, '..', '..');
const skip = (!onLinux && 'the Windows ports come from the registry: test/web/registry-events.test.js')
  || (process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount), as CI runs');

test('getPorts and requestPort see the fixture\'s ports; ttyUSB0 carries bytes, goes and comes back as the same port', { skip, timeout: 120000 }, () => {
  const sysfs = require('../fixtures/sysfs');
  const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace');
  const { startPair, devicePath } = require('../../scripts/socat-pairs');
  const { links } = startPair();
  const result = runWithSysfsFixture(sysfs, [...RUNTIMES[currentRuntime()].run(path.join(__dirname, 'fixtures', 'sysfs-events.js')), binaryPath,
    path.join(root, 'lib', 'web', 'api.js')], { cwd: root, devices: { ttyUSB0: devicePath(links[0]), peer: devicePath(links[1]) } });
  assert.equal(result.status, 0, `${result.stdout}\n${result.stderr}`);
  const out = JSON.parse(result.stdout);
  const usbInfo = ({ vendorId, productId }) => (vendorId ? { usbVendorId: parseInt(vendorId, 16), usbProductId: parseInt(productId, 16) } : {});
  assert.deepEqual(out.infos, sysfs.expected.map(usbInfo));
  assert.equal(out.sameObjects, true);
  const at = (devicePathName) => sysfs.expected.findIndex((port) => port.path === devicePathName);
  const paths = (ports) => ports.map((port) => port.path).join(', ');
  assert.deepEqual(out.unclear, ['NotFoundError', `requestPort() without filters takes a port only when the choice is clear (the one USB port, or the port that the environment variable CORVANE_SERIAL_PORT names), and the ports present are ${paths(sysfs.expected)}, of them USB ${paths(sysfs.expected.filter((port) => port.vendorId))}: choose with requestPort({ path }), with filters of USB identity, or with CORVANE_SERIAL_PORT`]);
  assert.equal(out.named, at('/dev/ttyS0'));
  assert.deepEqual(out.choices, {
    ftdi: at('/dev/ttyUSB0'), dual: at('/dev/ttyUSB1'), pico: at('/dev/ttyACM0'), byPath: at('/dev/ttyUSB2'),
  });
  assert.equal(out.crossed, 'ping');
  const usb = at('/dev/ttyUSB0');
  assert.deepEqual(out.events, [['port', 'disconnect', usb, false], ['serial', 'disconnect', usb, false], ['serial', 'connect', usb, true]]);
  assert.equal(out.read, 'NetworkError');
  assert.deepEqual(out.streams, [null, null]);
  assert.equal(out.back, true);
});
