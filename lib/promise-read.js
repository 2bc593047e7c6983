'use strict';
// One waiting Promise read of the Port (read with options, readExactly, readUntil): the bytes it
// has taken (held-bytes.js), what ends it, and its time-out or signal where it has one.
//
// `decide(held, read)` says how many of the held bytes the read resolves with, or -1 to wait for
// more; a throw rejects it. The Port hands bytes to the oldest waiting read only, so that reads
// made at the same time are served in call order.

const { watchWait } = require('./abort');
const { HeldBytes } = require('./held-bytes');

class PromiseRead {
  constructor(what, wait, decide, { resolve, reject, onAbort }) {
    this.held = new HeldBytes();
    this._decide = decide;
    this._resolve = resolve;
    this._reject = reject;
    this._timer = null;
    // No timer and no listener without a timeout or a signal.
    this._watch = wait.signal || wait.timeout !== undefined ? watchWait(what, wait, (error) => onAbort(this, error)) : null;
  }

  // Decides on the bytes held: returns null while the read waits, else the bytes it gives back
  // (those past what it resolves with, possibly empty), having settled.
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

  // Rejects; returns the bytes held, which the caller keeps for the next read.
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

module.exports = { PromiseRead };
