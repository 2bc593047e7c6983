'use strict';
// Port: an open serial port as a stream.Duplex of bytes, over a device (fd-device.js for a real
// port, port-pair.js in memory).
//
// Every request acts on exactly the requests called before it on the Port, decided at its call,
// and never on one called after it:
//
// Reading: at most one device read is in flight, and one starts only while the stream wants
// bytes and is not paused, or while a Promise read (read with options, readExactly, readUntil)
// waits. The Promise reads take their bytes from the stream's own buffer, so the two never
// reorder bytes; bytes that a Promise read took and then gave up go back to the front.
//
// Writing: the Writable side hands the device one write at a time, in call order (write-order.js
// numbers them at the call).
//
// Control requests (set, get, update, getBaudRate, flush, drain, sendBreak) run one after the
// other in call order, so that their effects reach the device in that order. A flush discards at
// its call the bytes received and not yet handed out and the writes called before it that have
// not reached the device, and holds back the writes called after it until the device flush has
// ended; drain and sendBreak wait for the writes called before them, and sendBreak holds back the
// later ones until the break is over.
//
// Ending: close() or destroy() ends the readable side first ('end', then 'close'); what is still
// pending fails with the Port's closed Error (code ERR_PORT_CLOSED), a write cut short included.
// A read or write that fails without the Port having caused it (by close or flush) destroys the
// stream with that Error: 'error', then 'close'.

const { Duplex, Readable } = require('node:stream');
const { MAX_MS, checkMilliseconds, checkWaitOptions, signalError, watchWait } = require('./abort');
const { argumentError, codedError, isLineError, portClosedError } = require('./errors');
const { HeldBytes } = require('./held-bytes');
const { lineChanges, updateSettings } = require('./options');
const { WriteOrder } = require('./write-order');
const { readFrame } = require('./framing/read-frame');

const READ_SIZE = 65536;
const DEFAULT_MAX_LINE = 65536;
const DEFAULT_BREAK = 250;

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
    this._lane = [];
    this._writes = new WriteOrder();
    this._writesTaken = 0;
    // Numbers of the writes that close cut short: their callbacks get the closed Error.
    this._cutShort = new Set();
    this._closing = false;
    this._endError = null;
    this._closeError = null;
    this._closed = null;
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
    // The bytes are taken in the device's own callback, so that a flush called at any point
    // finds every byte received before it in the stream's buffer or a waiting read.
    this._inFlight.read = new Promise((resolve) => {
      this._device.read(this._readBuffer, (error, bytesRead) => {
        resolve();
        this._onRead(error, bytesRead);
      });
    });
  }

  _onRead(error, bytesRead) {
    this._reading = false;
    if (!this.isOpen) return;
    // A line error (Windows: a break, framing, parity or overrun error that the driver flagged)
    // is the line's, not the device's: the bytes around it go on.
    if (error && isLineError(error)) {
      this._pump();
      return;
    }
    if (error) {
      this.destroy(error);
      return;
    }
    this._streamWants = false;
    this.push(Buffer.from(this._readBuffer.subarray(0, bytesRead)));
    this._serveWaiters();
    this._pump();
  }

  // Calls `read(size)` of the Readable when called without options, as the stream machinery
  // does; with an options object it is the Promise read: up to `size` bytes, as soon as any are
  // there, or with `idle`, once no byte has come for that many milliseconds after the first.
  read(size, options) {
    if (arguments.length < 2) return super.read(size);
    if (!Number.isInteger(size) || size < 1) return Promise.reject(argumentError(`"size" of read must be a positive integer, not ${size}`));
    let idle;
    try {
      idle = options && options.idle !== undefined ? checkMilliseconds('read', 'idle', options.idle) : undefined;
    } catch (error) {
      return Promise.reject(error);
    }
    if (idle === undefined) return this._take('read', options, (held) => (held.length > 0 ? Math.min(size, held.length) : -1));
    let seen = 0;
    let quiet = false;
    return this._take('read', options, (held, waiter) => {
      if (held.length >= size) return size;
      if (held.length === 0) {
        // None yet, or a flush took what had come.
        seen = 0;
        quiet = false;
        return -1;
      }
      if (quiet) return held.length;
      if (held.length !== seen) {
        seen = held.length;
        // The time-out bounds the wait for the first byte; the silence ends the read.
        waiter.stopTimeout();
        waiter.restartTimer(idle, () => {
          quiet = true;
          this._serveWaiters();
        });
      }
      return -1;
    });
  }

  // Resolves with exactly `length` bytes (none: an empty Buffer, as a frame of length 0 has).
  readExactly(length, options) {
    if (!Number.isInteger(length) || length < 0) {
      return Promise.reject(argumentError(`"length" of readExactly must be an integer of at least 0, not ${length}`));
    }
    return this._take('readExactly', options, (held) => (held.length >= length ? length : -1));
  }

  // Resolves with the bytes up to and including the first `delimiter` (a Buffer, or a string
  // taken as UTF-8). Rejects with a RangeError, leaving the bytes in place, when `maxBytes`
  // (65536 by default) have arrived without it.
  readUntil(delimiter, options = {}) {
    const mark = typeof delimiter === 'string' ? Buffer.from(delimiter) : delimiter;
    if (!(mark instanceof Uint8Array) || mark.length === 0) {
      return Promise.reject(argumentError('"delimiter" of readUntil must be a non-empty string or Buffer'));
    }
    const maxBytes = options && options.maxBytes !== undefined ? options.maxBytes : DEFAULT_MAX_LINE;
    if (!Number.isInteger(maxBytes) || maxBytes < mark.length) {
      return Promise.reject(argumentError(`"maxBytes" of readUntil must be an integer of at least the delimiter's length, not ${maxBytes}`));
    }
    return this._take('readUntil', options, (held) => {
      const end = held.endOf(mark);
      if (end >= 0 && end <= maxBytes) return end;
      if (held.length >= maxBytes) throw codedError(`readUntil found no delimiter in ${maxBytes} bytes`, 'ERR_FRAME_TOO_LONG', RangeError);
      return -1;
    });
  }

  // Resolves with the next frame of `decoder`, a decoder of corvane/framing (lib/framing); the
  // bytes after it stay for the next read.
  readFrame(decoder, options) {
    return readFrame(decoder, (decide) => this._take('readFrame', options, decide), () => this._serveWaiters());
  }

  // The common part of the Promise reads. `decide(held, waiter)` returns how many of the held
  // bytes (held-bytes.js) the read resolves with, or -1 to wait for more; a throw rejects it.
  // Only the oldest waiting read takes bytes, so that concurrent reads are served in call order.
  _take(what, options, decide) {
    let wait;
    try {
      wait = checkWaitOptions(what, options);
    } catch (error) {
      return Promise.reject(error);
    }
    // 'data' listeners get every byte the stream hands out, those of Promise reads included.
    if (this.readableFlowing === true || this.listenerCount('data') > 0) {
      return Promise.reject(codedError(`${what} needs a stream without 'data' listeners: pause() it and remove them first`, 'ERR_PORT_FLOWING'));
    }
    if (this.readableEncoding !== null) {
      return Promise.reject(codedError(`${what} reads bytes: this stream decodes them to text (setEncoding)`, 'ERR_PORT_ENCODING'));
    }
    if (!this.isOpen) return Promise.reject(this._notOpenError());
    if (wait.signal && wait.signal.aborted) return Promise.reject(signalError(what, wait.signal));

    return new Promise((resolve, reject) => {
      let timer = null;
      const waiter = {
        held: new HeldBytes(),
        serve: () => {
          for (let chunk = takeBuffered(this); chunk !== null; chunk = takeBuffered(this)) waiter.held.add(chunk);
          let count;
          try {
            count = decide(waiter.held, waiter);
          } catch (error) {
            waiter.fail(error);
            return true;
          }
          if (count < 0) return false;
          leave();
          const bytes = waiter.held.bytes();
          if (count < bytes.length) this.unshift(bytes.subarray(count));
          resolve(bytes.subarray(0, count));
          return true;
        },
        // What had arrived stays for the next read, unless the Port is closing.
        fail: (error) => {
          leave();
          if (waiter.held.length > 0 && this.isOpen) this.unshift(waiter.held.bytes());
          reject(error);
        },
        stopTimeout: () => watch.stopTimeout(),
        restartTimer: (ms, onTimer) => {
          clearTimeout(timer);
          timer = setTimeout(onTimer, ms);
        },
      };
      const watch = watchWait(what, wait, (error) => {
        waiter.fail(error);
        this._serveWaiters();
      });
      const leave = () => {
        watch.stop();
        clearTimeout(timer);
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
    if (typeof encoding === 'function') {
      callback = encoding;
      encoding = undefined;
    }
    // Node refuses a write after end() or destroy() without taking it: such a write has no
    // number. Numbered before the Writable may call _write synchronously; not if it throws.
    const taken = !(this.writableEnded || this.destroyed);
    const number = taken ? this._writes.call() : 0;
    try {
      return super.write(chunk, encoding, this._outcome(number, callback));
    } catch (error) {
      if (taken) this._writes.uncall();
      throw error;
    }
  }

  end(chunk, encoding, callback) {
    // end(chunk) writes it without going through write().
    const writes = chunk !== undefined && chunk !== null && typeof chunk !== 'function' && !(this.writableEnded || this.destroyed);
    if (writes) this._writes.call();
    try {
      return super.end(chunk, encoding, callback);
    } catch (error) {
      if (writes) this._writes.uncall();
      throw error;
    }
  }

  // The callback of write `number` as its caller sees it: a write that the Port's close cut
  // short or dropped fails with the Port's closed Error (Node's own for a dropped one is
  // ERR_STREAM_DESTROYED).
  _outcome(number, callback) {
    if (typeof callback !== 'function') return callback;
    return (error, ...rest) => {
      if (error && error.code === 'ERR_STREAM_DESTROYED') error = this._notOpenError();
      else if (!error && this._cutShort.delete(number)) error = this._notOpenError();
      callback(error, ...rest);
    };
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
    this._inFlight.write = this._sendWrites(first, chunks).then(() => callback(), callback);
  }

  // Hands writes `first`, ... (their `chunks`) to the device in call order: those that a flush
  // called after them dropped are left out, and those that a flush or break called before them
  // holds back wait for it. Writes that the Port's close cuts short are marked as such.
  async _sendWrites(first, chunks) {
    const last = first + chunks.length - 1;
    let number = first;
    while (number <= last) {
      if (!this.isOpen) {
        for (let n = number; n <= last; n++) this._cutShort.add(n);
        return;
      }
      if (number <= this._writes.discardThrough) {
        number = Math.min(last, this._writes.discardThrough) + 1;
        this._writes.doneThrough(number - 1);
        continue;
      }
      const hold = this._writes.holdOn(number);
      if (hold) {
        await hold;
        continue;
      }
      const end = this._writes.runEnd(number, last);
      const run = chunks.slice(number - first, end - first + 1);
      const data = run.length === 1 ? run[0] : Buffer.concat(run);
      if (data.length > 0) {
        try {
          await this._device.write(data);
        } catch (error) {
          if (!this.isOpen) continue;
          // Ended by a flush called after these writes: dropped, as the flush decided.
          if (end > this._writes.discardThrough) throw error;
        }
      }
      this._writes.doneThrough(end);
      number = end + 1;
    }
  }

  // Control requests -------------------------------------------------------------------------

  // Runs `request(device)` once the control requests called before it have ended (at once when
  // none is left), so that they reach the device in call order. A request that the Port's
  // closing ended rejects with the Port's closed Error.
  _request(request) {
    return new Promise((resolve, reject) => {
      this._lane.push({ request, resolve, reject });
      if (this._lane.length === 1) this._runRequest();
    });
  }

  _runRequest() {
    const { request, resolve, reject } = this._lane[0];
    let running;
    try {
      if (!this.isOpen) throw this._notOpenError();
      running = Promise.resolve(request(this._device));
    } catch (error) {
      running = Promise.reject(error);
    }
    running
      .then(resolve, (error) => reject(this.isOpen ? error : this._notOpenError()))
      .then(() => {
        this._lane.shift();
        if (this._lane.length > 0) this._runRequest();
      });
  }

  // Changes the output lines given (brk, rts, dtr) and the inputs watched (cts, dsr: Windows's
  // event mask; Linux ignores them); the others keep the value the Port last set.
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

  // Discards what waits in both directions, as decided at this call: the bytes received and not
  // yet handed out (in the stream's buffer when it does not flow, and those a waiting Promise
  // read holds), the writes called before it that have not reached the device, and the device's
  // queues. The writes called after it go to the device once the device flush has ended: a
  // device flush that acts later than its call (on a worker thread) then cannot reach them.
  flush() {
    if (!this.isOpen) return Promise.reject(this._notOpenError());
    this._writes.discardCalled();
    const release = this._writes.hold();
    if (this.readableFlowing !== true) while (takeBuffered(this) !== null);
    for (const waiter of this._waiters) waiter.held.clear();
    return this._request((device) => device.flush().finally(release));
  }

  // Resolves once the writes called before it are sent and the device has sent them on.
  drain() {
    const through = this._writes.called;
    return this._request(async (device) => {
      await this._writes.whenDone(through);
      await device.drain();
    });
  }

  // Holds the line in the break state for `ms` milliseconds, once the writes called before it
  // have left the device; the writes called after it wait for the end of the break.
  sendBreak(ms = DEFAULT_BREAK) {
    if (!(Number.isInteger(ms) && ms >= 1 && ms <= MAX_MS)) {
      return Promise.reject(argumentError(`"ms" of sendBreak must be an integer number of milliseconds from 1 to ${MAX_MS}, not ${ms}`));
    }
    const through = this._writes.called;
    const release = this._writes.hold();
    return this._request(async (device) => {
      try {
        await this._writes.whenDone(through);
        await device.drain();
        await device.sendBreak(ms);
      } finally {
        release();
      }
    });
  }

  // Closing ----------------------------------------------------------------------------------

  // Closes the port at once: the readable side ends, pending reads reject, and writes not yet
  // sent fail, with the Port's closed Error. Resolves when the device is closed; rejects if
  // closing it failed. A closed Port resolves.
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

  destroy(error, callback) {
    if (!this.destroyed && !this._closing) {
      this._closing = true;
      this._endError = error || null;
      const reason = this._notOpenError();
      for (const waiter of this._waiters.splice(0)) waiter.fail(reason);
      this._writes.end(reason);
      // Ended by the program, the readable side ends as a file does: 'end' comes before
      // 'close', so that `for await` and readline over the Port finish normally. (What the
      // stream still holds goes to its 'data' listeners, if it has any.)
      if (!error) {
        this.push(null);
        while (takeBuffered(this) !== null);
      }
    }
    return super.destroy(error, callback);
  }

  _destroy(error, callback) {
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
    return this._endError || portClosedError(this._path);
  }
}

module.exports = { Port };
