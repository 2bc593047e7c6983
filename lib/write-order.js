'use strict';
// The Port's writes in call order, and what the other requests decide about them at their call.
//
// Writes are numbered 1, 2, ... as write() is called. A flush drops every write called before it
// that has not reached the device (`discardThrough`); a flush or a break holds back every write
// called after it until it releases them (the device flush issued, the break over); a drain or a
// break waits until the writes called before it are done (sent, or dropped by a flush).

class WriteOrder {
  constructor() {
    this.called = 0;
    this.done = 0;
    this.discardThrough = 0;
    this._holds = [];
    this._waiters = [];
    this._ended = null;
  }

  // Numbers a write at its call.
  call() {
    this.called += 1;
    return this.called;
  }

  // A write that was numbered but not taken (its call threw).
  uncall() {
    this.called -= 1;
  }

  // A flush: the writes called so far go out only if they have reached the device already.
  discardCalled() {
    this.discardThrough = this.called;
  }

  // Holds back the writes called from now on; returns the function that releases them.
  hold() {
    if (this._ended) return () => {};
    const hold = { after: this.called, release: null, released: null };
    hold.released = new Promise((resolve) => { hold.release = resolve; });
    this._holds.push(hold);
    return () => {
      const index = this._holds.indexOf(hold);
      if (index >= 0) this._holds.splice(index, 1);
      hold.release();
    };
  }

  // A Promise that resolves when write `number` may go to the device; null when it may go now.
  holdOn(number) {
    const hold = this._holds.find((h) => h.after < number);
    return hold ? hold.released : null;
  }

  // The last of the writes `number` to `last` that may go to the device together: a hold set
  // between two of them splits them.
  runEnd(number, last) {
    let end = last;
    for (const hold of this._holds) if (hold.after >= number && hold.after < end) end = hold.after;
    return end;
  }

  // The writes up to `number` are done.
  doneThrough(number) {
    this.done = Math.max(this.done, number);
    this._waiters = this._waiters.filter((waiter) => {
      if (waiter.through > this.done) return true;
      waiter.resolve();
      return false;
    });
  }

  // Resolves once the writes up to `through` are done; rejects with the Error of end().
  whenDone(through) {
    if (this._ended) return Promise.reject(this._ended);
    if (through <= this.done) return Promise.resolve();
    return new Promise((resolve, reject) => this._waiters.push({ through, resolve, reject }));
  }

  // The Port is closing: every hold is released (the writes it held find the Port closed), and
  // the requests waiting for writes reject with `error`.
  end(error) {
    this._ended = error;
    for (const hold of this._holds.splice(0)) hold.release();
    for (const waiter of this._waiters.splice(0)) waiter.reject(error);
  }
}

module.exports = { WriteOrder };
