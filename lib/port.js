'use strict';
// Port: an open serial port as a stream.Duplex of bytes, over a device (fd-device.js for a real
// port, port-pair.js in memory).
//
// Reading: at most one device read is in flight, and one starts only while the stream wants
// bytes and is not paused, or while a Promise read (read with options, readExactly, readUntil)
// waits. The Promise reads take their bytes from the stream's own buffer, so the two never
// reorder bytes; bytes that a Promise read took and then gave up go back to the front.
//
// Writing: the Writable side hands the device one write at a time, in call order.
//
// Control requests (set, get, update, getBaudRate, flush) run one after the other, so that
// their effects reach the device in call order.
//
// Ending: a read or write that fails without the Port having caused it (by close or flush)
// destroys the stream with that Error: 'error', then 'close'.

const { Duplex, Readable } = require('node:stream');
const { finished } = require('node:stream/promises');
const { checkWaitOptions, signalError, watchWait } = require('./abort');
const { lineChanges, updateSettings } = require('./options');

const READ_SIZE = 65536;
const DEFAULT_MAX_LINE = 65536;

const takeBuffered = (stream) => Readable.prototype.read.call(stream);

class Port extends Duplex {
  // Made by Port.open and createPortPair; `device` is open, `lines` its output lines as set.
  constructor(device, { path, settings, lines }) {
    super({ decodeStrings: true });
    this._device = device;
    this._path = path;
    this._settings = { ...settings };
    this._lines = { brk: false, cts: false, dsr: false, ...lines };
    this._readBuffer = Buffer.alloc(READ_SIZE);
    this._reading = false;
    // The device requests in progress, which close() waits for.
    this._inFlight = { read: null, write: null };
    this._streamWants = false;
    this._waiters = [];
    this._control = Promise.resolve();
    this._closing = false;
    this._endError = null;
    this._closeError = null;
    this._closed = null;
    // Flush bookkeeping: writes are numbered in call order; a flush discards those up to the
    // number current when it starts, and any device write in progress then.
    this._writesCalled = 0;
    this._writesTaken = 0;
    this._discardThrough = 0;
    this._flushEpoch = 0;
    this._flushesRunning = 0;
    // A 'readable' listener asks for bytes even on a paused stream.
    this.on('newListener', (event) => {
      if (event === 'readable') process.nextTick(() => this._pump());
    });
  }

  get path() { return this._path; }

  get fd() { return this._device.fd ?? null; }

  get isOpen() { return !this._closing && !this.destroyed; }

  get settings() { return { ...this._settings }; }

  // Reading ----------------------------------------------------------------------------------

  _read() {
    this._streamWants = true;
    this._pump();
  }

  resume() {
    const result = super.resume();
    this._pump();
    return result;
  }

  // Paused by pause() and nobody listening for 'readable': Node's Readable would read ahead up
  // to its high-water mark, the Port leaves the bytes in the device.
  _heldBack() {
    return this.isPaused() && this.listenerCount('readable') === 0;
  }

  _pump() {
    if (this._reading || !this.isOpen) return;
    if (!(this._streamWants && !this._heldBack()) && this._waiters.length === 0) return;
    this._reading = true;
    this._inFlight.read = this._device.read(this._readBuffer);
    this._inFlight.read.then(
      (bytesRead) => this._onRead(null, bytesRead),
      (error) => this._onRead(error, 0),
    );
  }

  _onRead(error, bytesRead) {
    this._reading = false;
    if (!this.isOpen) return;
    if (error) {
      this.destroy(error);
      return;
    }
    // What a read brings back while a flush runs had arrived before the flush: discarded.
    if (this._flushesRunning === 0) {
      this._streamWants = false;
      this.push(Buffer.from(this._readBuffer.subarray(0, bytesRead)));
      this._serveWaiters();
    }
    this._pump();
  }

  // Calls `read(size)` of the Readable when called without options, as the stream machinery
  // does; with an options object it is the Promise read: up to `size` bytes, as soon as any are
  // there.
  read(size, options) {
    if (arguments.length < 2) return super.read(size);
    if (!Number.isInteger(size) || size < 1) return Promise.reject(new TypeError(`"size" of read must be a positive integer, not ${size}`));
    return this._take('read', options, (held) => (held.length > 0 ? Math.min(size, held.length) : -1));
  }

  // Resolves with exactly `length` bytes.
  readExactly(length, options) {
    if (!Number.isInteger(length) || length < 1) {
      return Promise.reject(new TypeError(`"length" of readExactly must be a positive integer, not ${length}`));
    }
    return this._take('readExactly', options, (held) => (held.length >= length ? length : -1));
  }

  // Resolves with the bytes up to and including the first `delimiter` (a Buffer, or a string
  // taken as UTF-8). Rejects with a RangeError, leaving the bytes in place, when `maxBytes`
  // (65536 by default) have arrived without it.
  readUntil(delimiter, options = {}) {
    const mark = typeof delimiter === 'string' ? Buffer.from(delimiter) : delimiter;
    if (!(mark instanceof Uint8Array) || mark.length === 0) {
      return Promise.reject(new TypeError('"delimiter" of readUntil must be a non-empty string or Buffer'));
    }
    const maxBytes = options && options.maxBytes !== undefined ? options.maxBytes : DEFAULT_MAX_LINE;
    if (!Number.isInteger(maxBytes) || maxBytes < mark.length) {
      return Promise.reject(new TypeError(`"maxBytes" of readUntil must be an integer of at least the delimiter's length, not ${maxBytes}`));
    }
    return this._take('readUntil', options, (held) => {
      const at = held.bytes().indexOf(mark);
      if (at >= 0 && at + mark.length <= maxBytes) return at + mark.length;
      if (held.length >= maxBytes) throw new RangeError(`readUntil found no delimiter in ${maxBytes} bytes`);
      return -1;
    });
  }

  // The common part of the Promise reads. `decide(held)` returns how many of the held bytes the
  // read resolves with, or -1 to wait for more; a throw rejects it. `held.length` is their count,
  // `held.bytes()` the bytes. Only the oldest waiting read
  // takes bytes, so that concurrent reads are served in call order.
  _take(what, options, decide) {
    let wait;
    try {
      wait = checkWaitOptions(what, options);
    } catch (error) {
      return Promise.reject(error);
    }
    // 'data' listeners get every byte the stream hands out, those of Promise reads included.
    if (this.readableFlowing === true || this.listenerCount('data') > 0) {
      return Promise.reject(new Error(`${what} needs a stream without 'data' listeners: pause() it and remove them first`));
    }
    if (this.readableEncoding !== null) {
      return Promise.reject(new Error(`${what} reads bytes: this stream decodes them to text (setEncoding)`));
    }
    if (!this.isOpen) return Promise.reject(this._notOpenError());
    if (wait.signal && wait.signal.aborted) return Promise.reject(signalError(what, wait.signal));

    return new Promise((resolve, reject) => {
      // The bytes taken so far, joined only when they are looked at, so that a long read
      // does not copy what it holds at every chunk.
      const held = {
        chunks: [],
        length: 0,
        bytes() {
          if (this.chunks.length > 1) this.chunks = [Buffer.concat(this.chunks)];
          return this.chunks[0] || Buffer.alloc(0);
        },
      };
      const waiter = {
        serve: () => {
          for (let chunk = takeBuffered(this); chunk !== null; chunk = takeBuffered(this)) {
            held.chunks.push(chunk);
            held.length += chunk.length;
          }
          let count;
          try {
            count = decide(held);
          } catch (error) {
            waiter.fail(error);
            return true;
          }
          if (count < 0) return false;
          leave();
          const bytes = held.bytes();
          if (count < bytes.length) this.unshift(bytes.subarray(count));
          resolve(bytes.subarray(0, count));
          return true;
        },
        fail: (error) => {
          leave();
          // What had arrived stays for the next read.
          if (held.length > 0 && !this.destroyed) this.unshift(held.bytes());
          reject(error);
        },
      };
      const stopWatch = watchWait(what, wait, (error) => {
        waiter.fail(error);
        this._serveWaiters();
      });
      const leave = () => {
        stopWatch();
        const index = this._waiters.indexOf(waiter);
        if (index >= 0) this._waiters.splice(index, 1);
      };
      this._waiters.push(waiter);
      this._serveWaiters();
      this._pump();
    });
  }

  _serveWaiters() {
    while (this._waiters.length > 0 && this._waiters[0].serve());
  }

  // Writing ----------------------------------------------------------------------------------

  write(chunk, encoding, callback) {
    // Numbered before the Writable may call _write synchronously; not counted if it throws.
    this._writesCalled += 1;
    try {
      return super.write(chunk, encoding, callback);
    } catch (error) {
      this._writesCalled -= 1;
      throw error;
    }
  }

  end(chunk, encoding, callback) {
    // end(chunk) writes it without going through write().
    if (chunk !== undefined && chunk !== null && typeof chunk !== 'function') this._writesCalled += 1;
    return super.end(chunk, encoding, callback);
  }

  _write(chunk, encoding, callback) {
    this._send([chunk], callback);
  }

  _writev(entries, callback) {
    this._send(entries.map((entry) => entry.chunk), callback);
  }

  _send(chunks, callback) {
    const first = this._writesTaken + 1;
    this._writesTaken += chunks.length;
    // Writes made before a flush that started since are dropped unsent.
    const kept = chunks.slice(Math.max(0, Math.min(chunks.length, this._discardThrough - first + 1)));
    const data = kept.length === 1 ? kept[0] : Buffer.concat(kept);
    if (data.length === 0) {
      callback();
      return;
    }
    const epoch = this._flushEpoch;
    this._inFlight.write = this._device.write(data);
    this._inFlight.write.then(
      () => callback(),
      (error) => {
        // Ended by our own close or flush: not a failure of the device.
        if (!this.isOpen || epoch !== this._flushEpoch) callback();
        else callback(error);
      },
    );
  }

  // Control requests -------------------------------------------------------------------------

  // Runs `request(device)` after the control requests before it.
  _request(request) {
    const run = this._control.then(() => {
      if (!this.isOpen) throw this._notOpenError();
      return request(this._device);
    });
    this._control = run.catch(() => {});
    return run;
  }

  // Changes the output lines given (brk, rts, dtr) and the event-mask choices (cts, dsr); the
  // others keep the value the Port last set.
  set(options) {
    let changes;
    try {
      changes = lineChanges(options);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._request(async (device) => {
      const lines = { ...this._lines, ...changes };
      await device.set(lines);
      this._lines = lines;
    });
  }

  get() {
    return this._request((device) => device.get());
  }

  getBaudRate() {
    return this._request((device) => device.getBaudRate());
  }

  // Changes the settings given (baudRate, dataBits, parity, stopBits, rtscts, xon, xoff); the
  // others stay. A device that says what it applied (a remote one) has that in `settings`.
  update(options) {
    let change;
    try {
      change = updateSettings(options, this._settings);
    } catch (error) {
      return Promise.reject(error);
    }
    return this._request(async (device) => {
      const applied = await device.update(change);
      Object.assign(this._settings, applied ?? change);
    });
  }

  // Discards what waits in both directions: the bytes received and not yet read (when the stream
  // is paused; a flowing stream has handed them out), the device's queues, and the writes made
  // before this call that have not yet gone out.
  flush() {
    return this._request(async (device) => {
      this._discardThrough = this._writesCalled;
      this._flushEpoch += 1;
      this._flushesRunning += 1;
      try {
        await device.flush();
      } finally {
        this._flushesRunning -= 1;
      }
      if (this.readableFlowing !== true) while (takeBuffered(this) !== null);
    });
  }

  // Resolves once the writes made before this call are sent and the device has sent them on.
  async drain() {
    if (!this.isOpen) throw this._notOpenError();
    if (this.writableEnded) {
      await finished(this, { readable: false });
    } else {
      await new Promise((resolve, reject) => this.write(Buffer.alloc(0), (error) => (error ? reject(error) : resolve())));
    }
    return this._request((device) => device.drain());
  }

  // Closing ----------------------------------------------------------------------------------

  // Closes the port at once: writes not yet sent are dropped, with an Error to their callbacks.
  // Resolves when the device is closed; rejects if closing it failed. A closed Port resolves.
  close() {
    if (!this._closed) {
      this._closed = new Promise((resolve, reject) => {
        const done = () => (this._closeError ? reject(this._closeError) : resolve());
        if (this.closed) done();
        else {
          this.once('close', done);
          this.destroy();
        }
      });
    }
    return this._closed;
  }

  _destroy(error, callback) {
    this._closing = true;
    this._endError = error || null;
    const waiters = this._waiters.splice(0);
    const reason = error || this._notOpenError();
    for (const waiter of waiters) waiter.fail(reason);
    const closing = this._device.close().catch((closeError) => {
      // A device that has gone away may fail to close too; its first Error is the one reported.
      if (!error) this._closeError = closeError;
    });
    // Done once the device is closed and the reads and writes it cancelled have ended, so that
    // nothing of the Port is still at work after 'close'.
    const ended = (request) => request && request.catch(() => {});
    Promise.all([closing, ended(this._inFlight.read), ended(this._inFlight.write)]).then(() => callback(error));
  }

  _notOpenError() {
    return this._endError || new Error(`${this._path} is not open`);
  }
}

module.exports = { Port };
