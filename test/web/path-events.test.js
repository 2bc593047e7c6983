'use strict';
// A port named by path that list() does not show: its `connected` changes only together with its
// connect or disconnect event, whether its device went away under an open port, its path went
// (Linux: the path's folder is watched), or it came back.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { onWindows, onLinux } = require('../support/module');
const { web } = require('../support/serial-port-pairs');
const { nullModemPairs } = require('../support/null-modem');
const { startPair } = require('../../scripts/socat-pairs');
const { until } = require('../support/calls');

const FAST = { baudRate: 115200 };
const skip = onWindows && 'inside Wine only the host can take a COM pair away (test/package/port-wine.test.js)';

// The port, each event it gets with `connected` as the event saw it, and how to take its device
// away and bring it back: a socat pair on Linux, a simulated device natively.
function subject(t) {
  if (onLinux) {
    let pair = startPair();
    const { dir, links } = pair;
    t.after(() => pair.end());
    return {
      path: links[0],
      unplug: () => pair.end(),
      plugIn: () => { pair = startPair({ dir, names: ['a', 'b'] }); },
    };
  }
  const sim = require('../support/sim');
  const [[name, peer]] = nullModemPairs();
  return {
    path: name,
    unplug: () => sim.removeDevice(name, 1167),
    plugIn: () => {
      sim.addDevice(name);
      sim.connect(name, peer);
    },
  };
}

test('a port named by path: disconnect when its device goes, connect when it is back, each with connected', { skip, timeout: 60000 }, async (t) => {
  const device = subject(t);
  const port = await web.serial.requestPort({ path: device.path });
  const seen = [];
  const record = (event) => seen.push([event.type, event.target === port, port.connected]);
  port.addEventListener('connect', record);
  web.serial.addEventListener('disconnect', record);
  t.after(() => {
    port.removeEventListener('connect', record);
    web.serial.removeEventListener('disconnect', record);
  });
  assert.equal(port.connected, true);
  await port.open(FAST);
  const reader = port.readable.getReader();
  const reading = reader.read().then(() => 'read', (error) => error.name);

  device.unplug();
  await until(() => seen.length === 1, 20000, 'the disconnect event');
  assert.equal(await reading, 'NetworkError');
  assert.deepEqual(seen, [['disconnect', true, false]]);
  reader.releaseLock();
  await port.close();

  device.plugIn();
  // On Linux the path's folder tells that the path is back; elsewhere the next open does.
  if (!onLinux) await port.open(FAST);
  await until(() => seen.length === 2, 20000, 'the connect event');
  assert.deepEqual(seen, [['disconnect', true, false], ['connect', true, true]]);
  if (!onLinux) await port.close();
});
