'use strict';
// The writable side of the Port (port.js) and the output requests: each goes to the device at its
// call, and the device keeps them in call order. What this keeps itself is what the stream shape
// needs:
//
// A write that nothing holds goes straight to the device with a plain callback; its bytes count
// against the high-water mark as the stream's own do ('drain' after write() said false, 'finish'
// once they are taken). The Writable side holds writes only while corked, or behind a write of its
// own, as any stream does; an output request called while writes called before it are held goes
// to the device right after the last of them. A flush drops at its call the writes called before
// it, held or with the device (their callbacks have no error), and ends the drains and breaks
// that waited for held ones, as the device's flush ends those it holds.

const { Duplex } = require('node:stream');
const { codedError, portClosedError } = require('./errors');

class PortOutput extends Duplex {
  constructor(device, path) {
    super({ decodeStrings: true });
    this._device = device;
    this._path = path;
    this._closing = false;
    this._endError = null;
    // Writes are numbered at their call; `_writesHanded` of them have gone to the device (or
    // been dropped by a flush: those up to `_flushedThrough`).
    this._writesCalled = 0;
    this._writesHanded = 0;
    this._flushedThrough = 0;
    // The writes that went straight to the device and have not called back: their bytes count
    // against the high-water mark as the stream's own do.
    this._direct = { bytes: 0, count: 0, needDrain: false, final: null };
    // Output requests waiting for the writes called before them to reach the device:
    // { through, start, flushable, reject }, in call order.
    this._afterWrites = [];
    // Numbers of the writes that close cut short: their callbacks get the closed Error.
    this._cutShort = new Set();
    // The device reads and writes not yet called back, which 'close' waits for.
    this._busy = 0;
    this._whenIdle = null;
  }

  get isOpen() { return !this._closing && !this.destroyed; }

  write(chunk, encoding, callback) {
    if (typeof encoding === 'function') {
      callback = encoding;
      encoding = undefined;
    }
    if (this._unheld(chunk)) return this._writeDirect(chunk, callback);
    // Node refuses a write after end() or destroy() without taking it: such a write has no
    // number. Numbered before the Writable may call _write synchronously; not if it throws.
    const taken = !(this.writableEnded || this.destroyed);
    const number = taken ? ++this._writesCalled : 0;
    try {
      // The stream counts only its own bytes; those gone straight to the device count too.
      const below = super.write(chunk, encoding, this._outcome(number, callback))
        && this.writableLength < this.writableHighWaterMark;
      if (!below && !super.writableNeedDrain) this._direct.needDrain = true;
      return below;
    } catch (error) {
      if (taken) this._writesCalled -= 1;
      throw error;
    }
  }

  end(chunk, encoding, callback) {
    // end(chunk) writes it without going through write().
    const writes = chunk !== undefined && chunk !== null && typeof chunk !== 'function' && !(this.writableEnded || this.destroyed);
    if (writes) this._writesCalled += 1;
    try {
      return super.end(chunk, encoding, callback);
    } catch (error) {
      if (writes) this._writesCalled -= 1;
      throw error;
    }
  }

  // Whether a write of `chunk` may go straight to the device: the stream holds no write (none in
  // progress, none corked), its writable side is open, and the chunk is bytes already.
  _unheld(chunk) {
    return chunk instanceof Uint8Array && super.writableLength === 0 && this.writableCorked === 0
      && !this.writableEnded && !this.destroyed;
  }

  // A write that nothing holds: to the device at once, with a plain callback, as the stream's own
  // path would end it (the callback first, then 'error' for a failure, 'drain' once nothing is
  // left after write() said false). The device keeps it in order with the others.
  _writeDirect(data, callback) {
    const number = ++this._writesCalled;
    this._writesHanded = number;
    this._direct.bytes += data.length;
    this._direct.count += 1;
    this._busy += 1;
    this._device.write(data, (error) => {
      const direct = this._direct;
      direct.bytes -= data.length;
      direct.count -= 1;
      if (error && !this.isOpen) error = this._notOpenError();
      else if (error && number <= this._flushedThrough) error = null;
      // A callback that throws still leaves the Port able to drain, finish and close.
      try {
        if (typeof callback === 'function') callback(error);
      } finally {
        if (error && this.isOpen) this.destroy(error);
        this._drained();
        if (direct.count === 0 && direct.final) direct.final();
        this._idle();
      }
    });
    const below = this._direct.bytes + super.writableLength < this.writableHighWaterMark;
    if (!below) this._direct.needDrain = true;
    return below;
  }

  // 'drain' after a write() that said false, once neither the writes gone straight to the device
  // nor the stream's own are left; where the stream's own write() said false, the stream emits it.
  _drained() {
    const direct = this._direct;
    if (!direct.needDrain || direct.count !== 0 || super.writableLength !== 0 || this.destroyed) return;
    direct.needDrain = false;
    if (!super.writableNeedDrain) this.emit('drain');
  }

  get writableLength() {
    return super.writableLength + this._direct.bytes;
  }

  get writableNeedDrain() {
    return super.writableNeedDrain || this._direct.needDrain;
  }

  // end(): 'finish' waits for the writes that went straight to the device.
  _final(callback) {
    if (this._direct.count === 0) callback();
    else {
      this._direct.final = () => {
        this._direct.final = null;
        callback();
      };
    }
  }

  // The callback of write `number` as its caller sees it: a write that the Port's close cut
  // short or dropped fails with the Port's closed Error (Node's own for a dropped one is
  // ERR_STREAM_DESTROYED).
  _outcome(number, callback) {
    if (typeof callback !== 'function') return callback;
    return (error) => {
      if (error && error.code === 'ERR_STREAM_DESTROYED') error = this._notOpenError();
      else if (!error && this._cutShort.delete(number)) error = this._notOpenError();
      callback(error);
    };
  }

  _write(chunk, encoding, callback) {
    this._hand(chunk, 1, callback);
  }

  _writev(entries, callback) {
    // Runs of writes that no output request or flush divides go to the device as one.
    let index = 0;
    let pending = 1;
    let failure = null;
    const ended = (error) => {
      if (error && !failure) failure = error;
      if (--pending === 0) callback(failure);
    };
    while (index < entries.length) {
      const first = this._writesHanded + 1;
      const stop = this._afterWrites.length > 0 ? this._afterWrites[0].through : Infinity;
      const limit = first <= this._flushedThrough ? this._flushedThrough : stop;
      const count = Math.max(1, Math.min(entries.length - index, limit - first + 1));
      const run = entries.slice(index, index + count).map((entry) => entry.chunk);
      index += count;
      pending += 1;
      this._hand(run.length === 1 ? run[0] : Buffer.concat(run), count, ended);
    }
    ended(null);
  }

  // Hands the next `count` writes (their bytes `data`) to the device, or drops them when a flush
  // called after them has; then starts the output requests that waited for them.
  _hand(data, count, callback) {
    const last = this._writesHanded + count;
    this._writesHanded = last;
    if (last <= this._flushedThrough || data.length === 0) {
      callback();
    } else {
      this._busy += 1;
      this._device.write(data, (error) => {
        this._idle();
        if (error && !this.isOpen) {
          for (let n = last - count + 1; n <= last; n++) this._cutShort.add(n);
          error = null;
        }
        // Ended by a flush called after these writes: dropped, as the flush decided.
        if (error && last <= this._flushedThrough) error = null;
        try {
          callback(error);
        } finally {
          this._drained();
        }
      });
    }
    while (this._afterWrites.length > 0 && this._afterWrites[0].through <= this._writesHanded) this._afterWrites.shift().start();
  }

  // Calls `waiting.start()` once the writes called so far have gone to the device: at once when
  // the stream holds none of them.
  _afterCalledWrites(waiting) {
    const through = this._writesCalled;
    if (through <= this._writesHanded || through <= this._flushedThrough) waiting.start();
    else this._afterWrites.push({ through, ...waiting });
  }

  // The callback of a write that went to the device, or of a drop.
  _idle() {
    this._busy -= 1;
    if (this._busy === 0 && this._whenIdle) this._whenIdle();
  }

  // An output request (drain, sendBreak, set, get, getBaudRate, update): `request(device)` once
  // the writes called before it have gone to the device, where it takes its place after them. A
  // request that the Port's closing ended rejects with the Port's closed Error.
  // `flushable`: a drain or a break, which a flush called after it ends, as the device's flush
  // ends those it holds.
  _output(request, flushable = false) {
    if (!this.isOpen) return Promise.reject(this._notOpenError());
    return new Promise((resolve, reject) => {
      this._afterCalledWrites({
        flushable,
        reject,
        start: () => {
          const outcome = this.isOpen ? request(this._device) : Promise.reject(this._notOpenError());
          outcome.then(resolve, (error) => reject(this.isOpen ? error : this._notOpenError()));
        },
      });
    });
  }

  // A flush: the writes called so far are dropped where they have not reached the device. The
  // output requests that waited for them: a drain or a break ends with them, the others go to the
  // device first, where they take their places.
  _flushCalledWrites() {
    this._flushedThrough = this._writesCalled;
    while (this._afterWrites.length > 0 && this._afterWrites[0].through <= this._flushedThrough) {
      const waiting = this._afterWrites.shift();
      if (waiting.flushable) waiting.reject(codedError(`${this._path}: ended by a flush`, 'ECANCELED', { path: this._path }));
      else waiting.start();
    }
  }

  // Closing: the output requests that waited for held writes find the Port closed.
  _endWaitingOutput() {
    for (const waiting of this._afterWrites.splice(0)) waiting.start();
  }

  _notOpenError() {
    return this._endError || portClosedError(this._path);
  }
}

module.exports = { PortOutput };
