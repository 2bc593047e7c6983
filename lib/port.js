'use strict';
// Port: an open serial port as a stream.Duplex of bytes, over a device (fd-device.js for a real
// port, port-pair.js in memory, lib/network for a remote one).
//
// The Port hands each request to its device at its call, in call order, and the device keeps the
// order (the native module's queue, or device-queue.js): a request acts on exactly the requests
// called before it and never on one called after it. What the Port keeps itself is the shape of
// a stream:
//
// Reading: at most one device read is in flight, and one starts only while the stream wants
// bytes and is not paused, or while a Promise read (read with options, readExactly, readUntil)
// waits for bytes its buffer cannot give. The Promise reads take their bytes from the stream's
// own buffer, or straight from the device when that buffer is empty, so the two never reorder
// bytes; bytes that a Promise read took and then gave up go back to the front.
//
// Writing and the output requests: port-output.js.
//
// Ending: close() or destroy() ends the readable side first ('end', then 'close'); what is still
// pending fails with the Port's closed Error (code ERR_PORT_CLOSED), a write cut short included.
// A read or write that fails without the Port having caused it (by close or flush) destroys the
// stream with that Error: 'error', then 'close'. A line error (a break, a framing, parity or
// overrun error) is the line's, not the device's: it is emitted as 'lineError' and reading goes
// on with the bytes after it.
//
// The modem lines: the Port keeps one wait for their next change with the device from open to
// close (the device's waitLines), and emits each change as 'lines' ({ cts, dsr, dcd, ri }). The
// wait is also how a Port with no read pending learns that its device has gone: its failure ends
// the Port with 'error' (EIO), then 'close'. It does not keep the process alive; 'lines'
// listeners do, as a timer does, from the first to the last.

const { Readable } = require('node:stream');
const { MAX_MS, checkMilliseconds, checkWaitOptions, signalError } = require('./abort');
const { codedError, isLineError, numberError, refusedError } = require('./errors');
const { guarded } = require('./guarded');
const { lacksModemLines } = require('./open-device');
const { lineChanges, updateSettings } = require('./options');
const { PortOutput } = require('./port-output');
const { ExactRead, PromiseRead } = require('./promise-read');
const { ReadPump } = require('./read-pump');
const { readFrame } = require('./framing/read-frame');

const READ_SIZE = 65536;
const DEFAULT_MAX_LINE = 65536;
const DEFAULT_BREAK = 250;

const takeBuffered = (stream) => Readable.prototype.read.call(stream);

class Port extends PortOutput {
  // Made by Port.open and createPortPair; `device` is open, `lines` its output lines as set.
  constructor(device, { path, settings, lines }) {
    super(device, path);
    this._settings = { ...settings };
    this._lines = { brk: false, cts: false, dsr: false, ...lines };
    this._reader = new ReadPump(device, READ_SIZE, (error, bytes) => this._onRead(error, bytes));
    this._streamWants = false;
    // The waiting Promise reads, oldest first; while they are being served no read starts.
    this._reads = [];
    this._serving = false;
    // The Promise read whose own Buffer the device reads into.
    this._readingInto = null;
    // The settings as the update calls so far ask for them (the low-level update needs the rate
    // in every call); `_settings` are those in force.
    this._asked = { ...settings };
    this._closeError = null;
    this._closed = null;
    // A 'readable' listener asks for bytes even on a paused stream.
    this.on('newListener', (event) => {
      if (event === 'readable') process.nextTick(() => this._pump());
      if (event === 'lines') this._holdProcess(true);
    });
    this.on('removeListener', (event) => {
      if (event === 'lines' && this.listenerCount('lines') === 0) this._holdProcess(false);
    });
    this._keepAlive = null;
    this._waitLines();
  }

  get path() { return this._path; }

  get fd() { return this._device.fd ?? null; }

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
    if (this._reader.busy || this._serving || !this.isOpen) return;
    if (this._reads.length === 0 && !(this._streamWants && !this._heldBack())) return;
    this._busy += 1;
    // The bytes are taken in the device's own callback, so that a flush called at any point
    // finds every byte received before it in the stream's buffer or a waiting read. A read that
    // fills a Buffer of its own has the device read into it, past a stream that holds nothing.
    const head = this._reads[0];
    const room = head && this.readableLength === 0 ? head.room() : null;
    this._readingInto = room && head;
    this._reader.start(room ?? undefined);
  }

  _onRead(error, bytes) {
    const into = this._readingInto;
    this._readingInto = null;
    this._idle();
    if (!this.isOpen) return;
    if (error) {
      // A line error is the line's, not the device's: the bytes around it go on.
      if (isLineError(error)) {
        this.emit('lineError', error);
        this._pump();
      } else {
        this.destroy(error);
      }
      return;
    }
    // Bytes that came into a read's own Buffer where it still waits for them are its; any others
    // (also those of a read that ended or was flushed meanwhile) are copied out for whoever waits.
    if (into && this._reads[0] === into && into.startsRoom(bytes)) into.filled(bytes.length);
    else this._received(Buffer.from(bytes));
    this._serveReads();
    this._pump();
  }

  // Bytes of the device: straight to the oldest waiting read past a stream that holds nothing,
  // else into the stream.
  _received(bytes) {
    if (this._reads.length > 0 && this.readableLength === 0) {
      this._reads[0].add(bytes);
    } else {
      this._streamWants = false;
      this.push(bytes);
    }
  }

  // Calls `read(size)` of the Readable when called without options, as the stream machinery
  // does; with an options object it is the Promise read: up to `size` bytes, as soon as any are
  // there, or with `idle`, once no byte has come for that many milliseconds after the first.
  read(size, options) {
    if (arguments.length < 2) return super.read(size);
    if (!Number.isInteger(size) || size < 1) return Promise.reject(numberError(size, `"size" of read must be a positive integer, not ${size}`));
    let idle;
    try {
      idle = options && options.idle !== undefined ? checkMilliseconds('read', 'idle', options.idle) : undefined;
    } catch (error) {
      return Promise.reject(error);
    }
    if (idle === undefined) return this._take('read', options, (held) => (held.length > 0 ? Math.min(size, held.length) : -1));
    let seen = 0;
    let quiet = false;
    return this._take('read', options, (held, read) => {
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
        read.stopTimeout();
        read.restartTimer(idle, () => {
          quiet = true;
          this._serveReads();
          this._pump();
        });
      }
      return -1;
    });
  }

  // Resolves with exactly `length` bytes (none: an empty Buffer, as a frame of length 0 has).
  readExactly(length, options) {
    if (!Number.isInteger(length) || length < 0) {
      return Promise.reject(numberError(length, `"length" of readExactly must be an integer of at least 0, not ${length}`));
    }
    return this._take('readExactly', options, length);
  }

  // Resolves with the bytes up to and including the first `delimiter` (a Buffer, or a string
  // taken as UTF-8). Rejects with a RangeError, leaving the bytes in place, when `maxBytes`
  // (65536 by default) have arrived without it.
  readUntil(delimiter, options = {}) {
    const mark = typeof delimiter === 'string' ? Buffer.from(delimiter) : delimiter;
    if (!(mark instanceof Uint8Array) || mark.length === 0) {
      return Promise.reject(refusedError(mark instanceof Uint8Array, '"delimiter" of readUntil must be a non-empty string or Buffer'));
    }
    const maxBytes = options && options.maxBytes !== undefined ? options.maxBytes : DEFAULT_MAX_LINE;
    if (!Number.isInteger(maxBytes) || maxBytes < mark.length) {
      return Promise.reject(numberError(maxBytes, `"maxBytes" of readUntil must be an integer of at least the delimiter's length, not ${maxBytes}`));
    }
    return this._take('readUntil', options, (held) => {
      const end = held.endOf(mark);
      if (end >= 0 && end <= maxBytes) return end;
      if (held.length >= maxBytes) throw codedError(`readUntil found no delimiter in ${maxBytes} bytes`, 'ERR_FRAME_TOO_LONG', { kind: RangeError });
      return -1;
    });
  }

  // Resolves with the next frame of `decoder`, a decoder of corvane/framing (lib/framing); the
  // bytes after it stay for the next read.
  readFrame(decoder, options) {
    return readFrame(decoder, (decide) => this._take('readFrame', options, decide), () => {
      this._serveReads();
      this._pump();
    });
  }

  // The common part of the Promise reads (promise-read.js): `decide` a function, or the length
  // of a readExactly.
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
      const settlers = { resolve, reject, onAbort: this._abortRead };
      this._reads.push(typeof decide === 'number' ? new ExactRead(what, wait, decide, settlers) : new PromiseRead(what, wait, decide, settlers));
      this._serveReads();
      this._pump();
    });
  }

  // A time-out or a signal ended `read`: what it had taken stays for the next read.
  _abortRead = (read, error) => {
    const index = this._reads.indexOf(read);
    if (index < 0) return;
    this._reads.splice(index, 1);
    this._giveBack(read.fail(error));
    this._serveReads();
    this._pump();
  };

  // Serves the oldest waiting reads with the stream's buffered bytes while they can settle.
  // Starts no device read meanwhile: the caller pumps afterwards.
  _serveReads() {
    this._serving = true;
    try {
      while (this._reads.length > 0) {
        const read = this._reads[0];
        while (this.readableLength > 0 && read.wants()) read.add(takeBuffered(this));
        const rest = read.settle();
        if (rest === null) break;
        this._reads.shift();
        this._giveBack(rest);
      }
    } finally {
      this._serving = false;
    }
  }

  _giveBack(bytes) {
    if (bytes.length > 0 && this.isOpen) this.unshift(bytes);
  }

  // The modem lines ------------------------------------------------------------------------

  // One wait at a time, kept while the Port is open. A device without modem lines answers none and
  // sends no error; one that has gone ends the Port, unless a read is pending, whose own failure
  // then tells of it as before.
  _waitLines() {
    if (!this.isOpen || typeof this._device.waitLines !== 'function') return;
    this._busy += 1;
    this._device.waitLines().then((lines) => {
      this._idle();
      if (!this.isOpen) return;
      // The next wait first: a listener that throws does not end the Port's 'lines'.
      this._waitLines();
      guarded(() => this.emit('lines', lines));
    }, (error) => {
      this._idle();
      if (this.isOpen && !lacksModemLines(error) && !this._reader.busy) this.destroy(error);
    });
  }

  // While 'lines' has listeners the process stays alive, as it does for a timer.
  _holdProcess(on) {
    if (on && !this._keepAlive && this.isOpen) this._keepAlive = setInterval(() => {}, 2 ** 31 - 1);
    if (!on && this._keepAlive) {
      clearInterval(this._keepAlive);
      this._keepAlive = null;
    }
  }

  // Resolves with { input, output }: the bytes received and not yet read (the device's and those
  // the Port's stream and its waiting Promise reads hold), and the bytes written and not yet sent
  // (those handed to the device; writes the stream holds while corked do not count).
  async getQueued() {
    if (!this.isOpen) throw this._notOpenError();
    const queued = await this._device.getQueued();
    let held = this.readableLength;
    for (const read of this._reads) held += read.heldLength();
    return { input: queued.input + held, output: queued.output };
  }

  // Control requests -------------------------------------------------------------------------

  // Changes the output lines given (brk, rts, dtr) and the inputs watched (cts, dsr: Windows's
  // event mask; Linux ignores them); the others keep the value the Port last set, as decided at
  // this call.
  set(options) {
    let changes;
    try {
      changes = lineChanges(options);
    } catch (error) {
      return Promise.reject(error);
    }
    const lines = { ...this._lines, ...changes };
    this._lines = lines;
    return this._output((device) => device.set(lines));
  }

  get() {
    return this._output((device) => device.get());
  }

  getBaudRate() {
    return this._output((device) => device.getBaudRate());
  }

  // Changes the settings given (baudRate, dataBits, parity, stopBits, rtscts, xon, xoff); the
  // others stay as the update calls before it left them. A device that says what it applied (a
  // remote one) has that in `settings`.
  update(options) {
    let change;
    try {
      change = updateSettings(options, this._asked);
    } catch (error) {
      return Promise.reject(error);
    }
    Object.assign(this._asked, change);
    return this._output(async (device) => {
      try {
        Object.assign(this._settings, (await device.update(change)) ?? change);
      } catch (error) {
        this._asked = { ...this._settings };
        throw error;
      }
    });
  }

  // Discards what waits in both directions, as decided at this call: the bytes received and not
  // yet handed out (in the stream's buffer when it does not flow, and those a waiting Promise
  // read holds), the writes called before it that have not reached the device, and the device's
  // queues, where the device takes the flush in its place at this call.
  flush() {
    if (!this.isOpen) return Promise.reject(this._notOpenError());
    this._flushCalledWrites();
    if (this.readableFlowing !== true) while (takeBuffered(this) !== null);
    for (const read of this._reads) read.clear();
    return this._device.flush().catch((error) => {
      throw this.isOpen ? error : this._notOpenError();
    });
  }

  // Resolves once the writes called before it are sent and the device has sent them on.
  drain() {
    return this._output((device) => device.drain(), true);
  }

  // Holds the line in the break state for `ms` milliseconds, once the writes called before it
  // have left the device; the writes called after it wait for the end of the break.
  sendBreak(ms = DEFAULT_BREAK) {
    if (!(Number.isInteger(ms) && ms >= 1 && ms <= MAX_MS)) {
      return Promise.reject(numberError(ms, `"ms" of sendBreak must be an integer number of milliseconds from 1 to ${MAX_MS}, not ${ms}`));
    }
    return this._output((device) => device.sendBreak(ms), true);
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
      this._holdProcess(false);
      for (const read of this._reads.splice(0)) read.fail(reason);
      this._endWaitingOutput();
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
    // Done once the device is closed and the reads and writes it ended have called back, so
    // that nothing of the Port is still at work after 'close'.
    let closing = 2;
    const step = () => {
      if (--closing === 0) callback(error);
    };
    this._device.close().catch((closeError) => {
      // A device that has gone away may fail to close too; its first Error is the one reported.
      if (!error) this._closeError = closeError;
    }).then(step);
    if (this._busy === 0) step();
    else {
      this._whenIdle = () => {
        this._whenIdle = null;
        step();
      };
    }
  }
}

module.exports = { Port };
