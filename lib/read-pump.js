'use strict';
// One device read at a time, for whoever takes a device's bytes as they come (the Port, the
// streams of a SerialPort): the read goes into the pump's own Buffer, or into one the caller
// names, and its outcome comes in the device's own callback, so that the bytes are taken the
// moment they are handed over.

class ReadPump {
  // `onRead(error, bytes)`: `bytes` is a view of the Buffer read into (the pump's own is read
  // into again by the next start(): copy what is kept).
  constructor(device, size, onRead) {
    this._device = device;
    this.buffer = Buffer.alloc(size);
    this.busy = false;
    this._into = null;
    this._done = (error, count) => {
      const into = this._into;
      this.busy = false;
      this._into = null;
      if (error) onRead(error, null);
      else onRead(null, count === into.length ? into : into.subarray(0, count));
    };
  }

  // Starts a read into `into` (by default the pump's own Buffer), unless one is in flight.
  start(into = this.buffer) {
    if (this.busy) return;
    this.busy = true;
    this._into = into;
    this._device.read(into, this._done);
  }
}

module.exports = { ReadPump };
