'use strict';
// The modem lines of serve's device, which stays open from one client to the next: one wait for
// their next change at a time (the device's waitLines), for the session that watches them, so
// that clients that come and go leave no waits behind on the device.

class DeviceLines {
  constructor(device) {
    this._device = device;
    this._waiting = false;
    this._watcher = null;
  }

  // Calls onChange(lines) at each change of the input lines while it is the watcher. A wait that
  // fails (the device has gone: the reads tell the session) ends the watching.
  watch(onChange) {
    this._watcher = onChange;
    if (this._waiting) return;
    this._waiting = true;
    this._device.waitLines().then((lines) => {
      this._waiting = false;
      const watcher = this._watcher;
      if (!watcher) return;
      this.watch(watcher);
      watcher(lines);
    }, () => {
      this._waiting = false;
    });
  }

  // The session has ended: a wait in progress stays, for the next one.
  release() {
    this._watcher = null;
  }
}

module.exports = { DeviceLines };
