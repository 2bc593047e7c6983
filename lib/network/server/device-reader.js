'use strict';
// The reads of serve's device, which stays open from one client to the next: one read at a time,
// for the session that takes its bytes. A read still pending when its session ends keeps what it
// brings for the next session, so that nothing the device sends between two clients is lost.

const READ_SIZE = 65536;

class DeviceReader {
  constructor(device) {
    this._device = device;
    this._buffer = Buffer.alloc(READ_SIZE);
    this._reading = false;
    // { error } or { bytes } of a read that ended with no session to take it.
    this._held = null;
    this._taker = null;
  }

  // Calls back once with { bytes } (at least one, a copy of their own) or { error }: what the
  // device has, or the next bytes it sends.
  take(callback) {
    const held = this._held;
    if (held) {
      this._held = null;
      queueMicrotask(() => callback(held));
      return;
    }
    this._taker = callback;
    if (this._reading) return;
    this._reading = true;
    this._device.read(this._buffer, (error, count) => {
      this._reading = false;
      const outcome = error ? { error } : { bytes: Buffer.from(this._buffer.subarray(0, count)) };
      const taker = this._taker;
      this._taker = null;
      if (taker) taker(outcome);
      else this._held = outcome;
    });
  }

  // The session has ended: a read in progress keeps its bytes for the next one.
  release() {
    this._taker = null;
  }
}

module.exports = { DeviceReader };
