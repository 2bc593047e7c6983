'use strict';
// watch(): the serial ports appearing and going, found by comparing one `list` with the next.
//
// A `list` follows each of the system's device events (device-events.js: `source` 'events'),
// and polls every `interval` only where the system gives none, or once its source fails
// (`source` 'poll').
//
// The watcher is an EventEmitter ('add' and 'remove' with the port's object from `list`, 'error'
// when a `list` fails and someone listens for it) and an async iterable of { type, port }. The
// first `list` is the starting point: the ports present then give no event; 'ready' follows it.
// As fs.watch does, it keeps the process alive while it is open unless `persistent: false`.
//
// Events are kept only for the async iterators open over the watcher, each with its own queue
// of at most MAX_QUEUED events; listeners get theirs as they happen and nothing is kept for them.
// A listener that throws does not stop the watcher: the rest of the poll's events are still
// given, the polls go on, and the throw reaches the process as an uncaught exception, as an
// EventEmitter listener's throw would.

const { EventEmitter } = require('node:events');
const { checkMilliseconds } = require('./abort');
const { argumentError } = require('./errors');
const { guarded } = require('./guarded');

// One poll is one `list`. Measured inside Wine on the Windows DLL (npm run bench -- watch): 4 ms
// with no port, 16 ms with 10, 154 ms with 100. A second between polls keeps a machine with a
// few ports below 2% of one worker thread and one with 100 near 15%, while a device plugged in
// shows within about a second.
const DEFAULT_INTERVAL = 1000;
// Past this many events that an iterator has not taken, newer ones are dropped for it, as
// fs.promises.watch drops them past its maxQueue.
const MAX_QUEUED = 1024;

// A port is the same port while its path, serial number and device instance ID are.
const identity = (port) => JSON.stringify([port.path, port.serialNumber ?? null, port.pnpId ?? null]);

class Watcher extends EventEmitter {
  constructor(list, interval, persistent, events) {
    super();
    this._list = list;
    this._interval = interval;
    this._persistent = persistent;
    this._known = null;
    this._timer = null;
    this._closed = false;
    this._iterators = new Set();
    // While a list runs, a change asks for another once it has answered.
    this._listing = false;
    this._again = false;
    this._unsubscribe = events
      ? events.onPorts({ changed: () => this._changed(), fallBack: () => this._fallBack() }, persistent)
      : null;
    this._relist();
  }

  get interval() { return this._interval; }

  // 'events' while the system's device events drive the lists, 'poll' while a timer does.
  get source() { return this._unsubscribe ? 'events' : 'poll'; }

  // The ports of the last `list`, or null before the first one has answered.
  get ports() { return this._known ? [...this._known.values()] : null; }

  _changed() {
    if (this._closed) return;
    if (this._listing) {
      this._again = true;
    } else {
      clearTimeout(this._timer);
      this._relist();
    }
  }

  _fallBack() {
    this._unsubscribe = null;
    this._changed();
  }

  // One list; then, while polling, the next is set. With events, only a list that failed is tried
  // again after `interval`.
  _relist() {
    this._listing = true;
    this._list((error, ports) => {
      this._listing = false;
      if (this._closed) return;
      // The next list is set before any listener runs, so that no throw can stop the watching.
      if (this._again) {
        this._again = false;
        setImmediate(() => this._changed());
      } else if (!this._unsubscribe || error) {
        this._timer = setTimeout(() => this._relist(), this._interval);
        if (!this._persistent) this._timer.unref();
      }
      if (error) {
        if (this.listenerCount('error') > 0) guarded(() => this.emit('error', error));
      } else {
        this._compare(ports);
      }
    });
  }

  _compare(ports) {
    const now = new Map(ports.map((port) => [identity(port), port]));
    const before = this._known;
    this._known = now;
    if (before === null) {
      guarded(() => this.emit('ready', [...now.values()]));
      return;
    }
    for (const [key, port] of before) if (!now.has(key)) this._report('remove', port);
    for (const [key, port] of now) if (!before.has(key)) this._report('add', port);
  }

  _report(type, port) {
    for (const iterator of this._iterators) iterator.put({ type, port });
    guarded(() => this.emit(type, port));
  }

  close() {
    if (this._closed) return;
    this._closed = true;
    clearTimeout(this._timer);
    this._unsubscribe?.();
    for (const iterator of this._iterators) iterator.finish();
    this.emit('close');
  }

  // An iterator over the events from now on. Leaving a `for await` loop over it closes the
  // watcher; close() ends every iterator at once, dropping what it had not taken.
  [Symbol.asyncIterator]() {
    const queue = [];
    // The next() calls waiting for an event, each settled once, in call order.
    const readers = [];
    let warned = false;
    const iterator = {
      put: (change) => {
        if (readers.length > 0) {
          readers.shift()({ value: change, done: false });
        } else if (queue.length < MAX_QUEUED) {
          queue.push(change);
        } else if (!warned) {
          warned = true;
          process.emitWarning(`watch: ${MAX_QUEUED} events wait for a loop that has not taken them; newer ones are dropped for it`,
            'CorvaneWarning');
        }
      },
      finish: () => {
        this._iterators.delete(iterator);
        queue.length = 0;
        for (const resolve of readers.splice(0)) resolve({ value: undefined, done: true });
      },
    };
    if (!this._closed) this._iterators.add(iterator);
    return {
      next: () => {
        if (queue.length > 0) return Promise.resolve({ value: queue.shift(), done: false });
        if (!this._iterators.has(iterator)) return Promise.resolve({ value: undefined, done: true });
        warned = false;
        return new Promise((resolve) => { readers.push(resolve); });
      },
      return: () => {
        iterator.finish();
        this.close();
        return Promise.resolve({ value: undefined, done: true });
      },
      [Symbol.asyncIterator]() { return this; },
    };
  }
}

// Starts a watcher on the `list` function of the low-level layer, driven by `events`
// (device-events.js) where they are given and the system has them. Throws a TypeError for an
// interval that is not a positive number of milliseconds or a `persistent` that is not boolean.
function watch(list, options = {}, events = null) {
  if (options === null || typeof options !== 'object') throw argumentError('ERR_INVALID_ARG_TYPE', 'The options of watch must be an object');
  for (const key of Object.keys(options)) {
    if (key !== 'interval' && key !== 'persistent') {
      throw argumentError('ERR_INVALID_ARG_VALUE', `Unknown option "${key}" of watch: the options are interval, persistent`);
    }
  }
  const interval = options.interval === undefined ? DEFAULT_INTERVAL : options.interval;
  checkMilliseconds('watch', 'interval', interval, 1);
  const persistent = options.persistent === undefined ? true : options.persistent;
  if (typeof persistent !== 'boolean') throw argumentError('ERR_INVALID_ARG_TYPE', `"persistent" of watch must be true or false, not ${persistent}`);
  return new Watcher(list, interval, persistent, events);
}

module.exports = { watch, identity, MAX_QUEUED };
