'use strict';
const later = (callback) => queueMicrotask(callback);

// One port's requests in call order, for the devices that live in JavaScript (the in-memory pair,
// a remote port's link), with the rules of the native module's queue: a request takes its place
// at its call; a read waits only for the reads called before it, output only for the output
// called before it; nothing waits for a pending read, and closing waits for nothing.
//
// ReceiveQueue holds the bytes received and not yet read, up to a limit, and the reads waiting
// for them. OutputQueue holds the writes and the other output requests (drain, break, the line
// and setting requests) and runs them one at a time; a flush ends, at its call, the writes called
// before it that have not gone out, and the drains and breaks called before it, which waited
// for output that will never leave.

// The bytes a device has received and not yet read, and the reads waiting for them. A read is
// served once bytes are there, never inside the call that made it or that added the bytes: on
// a later microtask of the same turn.
class ReceiveQueue {
  // `limit`: the bytes held before `full` says so (the device then stops taking more);
  // `onTaken()` is told when a read has taken bytes, so that a sender held back may go on.
  constructor({ limit, onTaken = () => {} }) {
    this.limit = limit;
    this._onTaken = onTaken;
    this._chunks = [];
    this.length = 0;
    this._reads = [];
    this._serving = false;
    this._ended = null;
  }

  get full() { return this.length >= this.limit; }

  get room() { return Math.max(0, this.limit - this.length); }

  // Bytes received, kept as they are (the caller hands over memory of its own).
  add(bytes) {
    if (bytes.length === 0 || this._ended) return;
    this._chunks.push(bytes);
    this.length += bytes.length;
    this._schedule();
  }

  // A line error after the bytes received so far: the read that gets to it fails with it, and the
  // reads after it go on with the bytes that follow, as a native read reports one.
  addError(error) {
    if (this._ended) return;
    this._chunks.push({ error });
    this._schedule();
  }

  // Fills `buffer` with 1 to buffer.length bytes once any are there: callback(null, count), or
  // callback(error) once the queue has ended. Reads are served in call order.
  read(buffer, callback) {
    this._reads.push({ buffer, callback });
    this._schedule();
  }

  // Drops the bytes held; the reads go on waiting for new ones.
  clear() {
    this._chunks = [];
    this.length = 0;
    this._onTaken();
  }

  // Every read pending and every later one fails with `errorOf()`, an Error of its own each; the
  // bytes held are dropped unless `keepBytes` (a lost link: what came before is still read).
  end(errorOf, { keepBytes = false } = {}) {
    if (this._ended) return;
    this._ended = errorOf;
    if (!keepBytes) {
      this._chunks = [];
      this.length = 0;
    }
    this._schedule();
  }

  _schedule() {
    if (this._serving || this._reads.length === 0) return;
    this._serving = true;
    queueMicrotask(() => {
      this._serving = false;
      this._serve();
    });
  }

  _serve() {
    let taken = false;
    while (this._reads.length > 0 && (this._chunks.length > 0 || this._ended)) {
      const { buffer, callback } = this._reads.shift();
      if (this._chunks.length === 0) {
        callback(this._ended());
        continue;
      }
      if (this._chunks[0].error) {
        callback(this._chunks.shift().error);
        continue;
      }
      let filled = 0;
      while (filled < buffer.length && this._chunks.length > 0 && !this._chunks[0].error) {
        const chunk = this._chunks[0];
        const count = Math.min(chunk.length, buffer.length - filled);
        buffer.set(count === chunk.length ? chunk : chunk.subarray(0, count), filled);
        filled += count;
        if (count === chunk.length) this._chunks.shift();
        else this._chunks[0] = chunk.subarray(count);
      }
      this.length -= filled;
      taken = true;
      callback(null, filled);
    }
    if (taken) this._onTaken();
  }
}

// The output of a device in call order. `send(bytes, done)` is how the device hands bytes out:
// it calls done() once every byte is taken (it may take them later, as room appears), or
// done(error). `abortSend()`, where the device can take back what it has not handed out yet,
// stops the send in progress: its done() is then never called; it returns false where the bytes
// are out of its hands already, and the send goes on.
class OutputQueue {
  constructor({ send, abortSend = null }) {
    this._send = send;
    this._abortSend = abortSend;
    this._queue = [];
    this._running = null;
    this._ended = null;
  }

  // Copied at the call, as the native write copies what it cannot send at once. A flush ends it
  // until it has gone out (the one going out, where the device can take it back).
  write(bytes, callback) {
    const data = Buffer.from(bytes);
    this._add({
      flushable: true,
      bytes: data.length,
      callback,
      run: (done) => {
        this._send(data, done);
        return this._abortSend;
      },
    });
  }

  // Any other output request: `run(done)` once the output called before it is done; run may
  // return a function that stops it (a timer's), called when the queue ends it. callback(error,
  // result) with what done() gave. `flushable`: a flush called after it ends it (a drain, a
  // break).
  request(run, callback, { flushable = false } = {}) {
    this._add({ flushable, callback, run });
  }

  // The bytes of the writes waiting for their turn (not the one going out).
  get waitingBytes() {
    return this._queue.reduce((sum, entry) => sum + (entry.bytes ?? 0), 0);
  }

  // The writes, drains and breaks called before now end with `errorOf()`: those waiting, and the
  // one in progress where it can be stopped. The rest stays in its place.
  flush(errorOf) {
    const ended = this._queue.filter((entry) => entry.flushable);
    this._queue = this._queue.filter((entry) => !entry.flushable);
    const running = this._running;
    if (running && running.flushable && running.stop && running.stop() !== false) {
      this._running = null;
      ended.unshift(running);
    }
    for (const entry of ended) {
      const error = errorOf();
      later(() => entry.callback(error));
    }
    this._next();
  }

  // Closing or a lost device: what is pending fails with `errorOf()`, the request in progress
  // too, and so does every later one.
  end(errorOf) {
    if (this._ended) return;
    this._ended = errorOf;
    const running = this._running;
    this._running = null;
    if (running && running.stop) running.stop();
    for (const entry of [...(running ? [running] : []), ...this._queue.splice(0)]) {
      const error = errorOf();
      later(() => entry.callback(error));
    }
  }

  _add(entry) {
    if (this._ended) {
      const error = this._ended();
      later(() => entry.callback(error));
      return;
    }
    this._queue.push(entry);
    this._next();
  }

  // Runs the requests in turn; a loop, not a recursion, when they end at once. A request that
  // ends inside its start calls back on a later microtask, never inside the call that made it.
  _next() {
    while (!this._running && this._queue.length > 0 && !this._ended) {
      const entry = this._queue.shift();
      this._running = entry;
      let inRun = true;
      const done = (error = null, result) => {
        if (this._running !== entry) return;
        this._running = null;
        if (inRun) {
          later(() => entry.callback(error, result));
          return;
        }
        // The next request starts once what that callback began has run, its Promise
        // continuations too (a tick queued from a microtask runs once the microtasks have), as
        // after a callback of the native module; also when the callback throws.
        try {
          entry.callback(error, result);
        } finally {
          later(() => process.nextTick(() => this._next()));
        }
      };
      const stop = entry.run(done);
      inRun = false;
      if (this._running === entry && typeof stop === 'function') entry.stop = stop;
    }
  }
}

module.exports = { ReceiveQueue, OutputQueue };
