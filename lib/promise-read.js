'use strict';
// One waiting Promise read of the Port (read with options, readExactly, readUntil): the bytes it
// has taken, what ends it, and its time-out or signal where it has one. The Port hands bytes to
// the oldest waiting read only, so that reads made at the same time are served in call order:
//
//   add(bytes)      takes bytes (the caller's no longer); wants() whether it takes more
//   room()          a Buffer that the device may read into straight (ExactRead), or null
//   startsRoom(b)   whether the bytes b start where room() does now (ExactRead)
//   filled(count)   that many bytes came into room()
//   settle()        null while it waits; else it has settled, and returns the bytes it gives back
//   fail(error)     rejects; returns the bytes it had taken, for the next read
//   clear()         drops what it had taken (a flush)
//   heldLength()    how many bytes it has taken
//
// PromiseRead holds the pieces as they came (held-bytes.js); `decide(held, read)` says how many
// of the held bytes it resolves with, or -1 to wait for more; a throw rejects it. ExactRead
// (readExactly) fills one Buffer of its length, into which the device reads while the stream's
// buffer is empty: a long read copies no byte and joins nothing.

const { watchWait } = require('./abort');
const { HeldBytes } = require('./held-bytes');

class PromiseRead {
  constructor(what, wait, decide, { resolve, reject, onAbort }, held = new HeldBytes()) {
    this.held = held;
    this._decide = decide;
    this._resolve = resolve;
    this._reject = reject;
    this._timer = null;
    // No timer and no listener without a timeout or a signal.
    this._watch = wait.signal || wait.timeout !== undefined ? watchWait(what, wait, (error) => onAbort(this, error)) : null;
  }

  add(bytes) {
    this.held.add(bytes);
  }

  wants() {
    return true;
  }

  room() {
    return null;
  }

  clear() {
    this.held.clear();
  }

  heldLength() {
    return this.held.length;
  }

  settle() {
    let count;
    try {
      count = this._decide(this.held, this);
    } catch (error) {
      return this.fail(error);
    }
    if (count < 0) return null;
    this._stop();
    const bytes = this.held.bytes();
    this._resolve(count === bytes.length ? bytes : bytes.subarray(0, count));
    return bytes.subarray(count);
  }

  fail(error) {
    this._stop();
    this._reject(error);
    return this.held.bytes();
  }

  stopTimeout() {
    if (this._watch) this._watch.stopTimeout();
  }

  // (Re)starts the read's own timer (read's `idle`).
  restartTimer(ms, onTimer) {
    clearTimeout(this._timer);
    this._timer = setTimeout(onTimer, ms);
  }

  _stop() {
    if (this._watch) this._watch.stop();
    if (this._timer) clearTimeout(this._timer);
  }
}

const NOTHING = Buffer.alloc(0);

// readExactly(length): `decide` is not needed, the length says it all.
class ExactRead extends PromiseRead {
  constructor(what, wait, length, settlers) {
    super(what, wait, null, settlers, null);
    this._target = Buffer.allocUnsafe(length);
    this._filled = 0;
    // What came past the length, for the next read.
    this._extra = NOTHING;
  }

  add(bytes) {
    const count = Math.min(bytes.length, this._target.length - this._filled);
    bytes.copy(this._target, this._filled, 0, count);
    this._filled += count;
    if (count < bytes.length) this._extra = bytes.subarray(count);
  }

  wants() {
    return this._filled < this._target.length;
  }

  room() {
    return this._filled === 0 ? this._target : this._target.subarray(this._filled);
  }

  startsRoom(bytes) {
    return bytes.buffer === this._target.buffer && bytes.byteOffset === this._target.byteOffset + this._filled;
  }

  filled(count) {
    this._filled += count;
  }

  clear() {
    this._filled = 0;
    this._extra = NOTHING;
  }

  heldLength() {
    return this._filled + this._extra.length;
  }

  settle() {
    if (this._filled < this._target.length) return null;
    this._stop();
    this._resolve(this._target);
    return this._extra;
  }

  fail(error) {
    this._stop();
    this._reject(error);
    const taken = this._target.subarray(0, this._filled);
    return this._extra.length > 0 ? Buffer.concat([taken, this._extra]) : taken;
  }
}

module.exports = { PromiseRead, ExactRead };
