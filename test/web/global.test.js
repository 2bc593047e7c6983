'use strict';
// corvane/web/global: navigator.serial, Serial and SerialPort where browser code looks for them.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { installGlobals } = require('../../lib/web/global');
const { onWindows, onLinux } = require('../support/module');

const web = { serial: { name: 'serial' }, Serial: function Serial() {}, SerialPort: function SerialPort() {} };

test('a global without navigator gets one with serial, as on Node.js 20; Serial and SerialPort as interfaces', () => {
  const global = {};
  installGlobals(global, web);
  assert.equal(global.navigator.serial, web.serial);
  for (const name of ['Serial', 'SerialPort']) {
    assert.equal(global[name], web[name]);
    assert.deepEqual(Object.getOwnPropertyDescriptor(global, name), { value: web[name], writable: true, enumerable: false, configurable: true });
  }
});

test("a navigator of the runtime's own gets serial added, and what is there already stays", () => {
  class Navigator {
    get userAgent() { return 'Node.js/22'; }
  }
  const navigator = new Navigator();
  const global = { navigator, SerialPort: 'theirs' };
  installGlobals(global, web);
  assert.equal(global.navigator, navigator);
  assert.equal(navigator.serial, web.serial);
  assert.equal(navigator.userAgent, 'Node.js/22');
  assert.equal(global.SerialPort, 'theirs');
  const other = { ...web, serial: { name: 'another' } };
  installGlobals(global, other);
  assert.equal(navigator.serial, web.serial, 'a serial that is there stays');
});

// The real entry point loads the binary of this platform (loader.js), which the test build of the
// simulated platform is not.
test('require("corvane/web/global") defines navigator.serial as the serial of corvane/web', { skip: !(onWindows || onLinux) && 'the simulated test build is not the platform binary' }, () => {
  const ownNavigator = globalThis.navigator;
  require('../../web-global.js');
  const { serial, SerialPort } = require('../../web.js');
  assert.equal(navigator.serial, serial);
  assert.equal(globalThis.SerialPort, SerialPort);
  if (ownNavigator !== undefined) assert.equal(navigator, ownNavigator, "Node.js's own navigator, with serial added");
});
