'use strict';
// What Wine does with device notifications: its cfgmgr32 has no CM_Register_Notification, so
// the DLL gets no device events there and watch() and waitFor poll (the Windows behaviour with
// notifications is shown on the simulated platform: test/sim/device-events.test.js).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { api } = require('../support/port-class-pairs');

test('inside Wine the module has no device events: the watch fails with its code, and watch() polls', async () => {
  assert.throws(() => corvane.watchDevices(() => {}), {
    message: 'Watching devices (CM_Register_Notification): the system has no device interface notifications',
    code: 'ERROR_NOT_SUPPORTED',
    errno: 50,
    syscall: 'CM_Register_Notification',
  });
  const watcher = api.watch({ interval: 200 });
  try {
    assert.equal(watcher.source, 'poll');
    await new Promise((resolve) => watcher.once('ready', resolve));
  } finally {
    watcher.close();
  }
});
