'use strict';
// watch(): the serial ports appearing and going, found by comparing one `list` with the next.
//
// The watcher is an EventEmitter ('add' and 'remove' with the port's object from `list`, 'error'
// when a `list` fails and someone listens for it) and an async iterable of { type, port }. The
// first `list` is the starting point: the ports present then give no event; 'ready' follows it.
// Its timer is unref'd, so that a watcher alone keeps no process alive; close() stops it.

const { EventEmitter } = require('node:events');

// One poll is one `list`. Measured inside Wine on the Windows DLL (npm run bench -- watch): 4 ms
// with no port, 16 ms with 10, 154 ms with 100. A second between polls keeps a machine with a
// few ports below 2% of one worker thread and one with 100 near 15%, while a device plugged in
// shows within about a second.
const DEFAULT_INTERVAL = 1000;

// A port is the same port while its path, serial number and device instance ID are.
const identity = (port) => JSON.stringify([port.path, port.serialNumber ?? null, port.pnpId ?? null]);

class Watcher extends EventEmitter {
  constructor(list, interval) {
    super();
    this._list = list;
    this._interval = interval;
    this._known = null;
    this._timer = null;
    this._closed = false;
    this._queue = [];
    this._readers = [];
    this._poll();
  }

  get interval() { return this._interval; }

  // The ports of the last `list`, or null before the first one has answered.
  get ports() { return this._known ? [...this._known.values()] : null; }

  _poll() {
    this._list((error, ports) => {
      if (this._closed) return;
      if (error) {
        if (this.listenerCount('error') > 0) this.emit('error', error);
      } else {
        this._compare(ports);
      }
      this._timer = setTimeout(() => this._poll(), this._interval);
      this._timer.unref();
    });
  }

  _compare(ports) {
    const now = new Map(ports.map((port) => [identity(port), port]));
    const before = this._known;
    this._known = now;
    if (before === null) {
      this.emit('ready', [...now.values()]);
      return;
    }
    for (const [key, port] of before) if (!now.has(key)) this._report('remove', port);
    for (const [key, port] of now) if (!before.has(key)) this._report('add', port);
  }

  _report(type, port) {
    this.emit(type, port);
    const reader = this._readers.shift();
    if (reader) reader({ value: { type, port }, done: false });
    else this._queue.push({ type, port });
  }

  close() {
    if (this._closed) return;
    this._closed = true;
    clearTimeout(this._timer);
    for (const reader of this._readers.splice(0)) reader({ value: undefined, done: true });
    this.emit('close');
  }

  [Symbol.asyncIterator]() {
    return {
      next: () => {
        if (this._queue.length > 0) return Promise.resolve({ value: this._queue.shift(), done: false });
        if (this._closed) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve) => this._readers.push(resolve));
      },
      return: () => {
        this.close();
        return Promise.resolve({ value: undefined, done: true });
      },
      [Symbol.asyncIterator]() { return this; },
    };
  }
}

// Starts a watcher on the `list` function of the low-level layer. Throws a TypeError for an
// interval that is not a positive number of milliseconds.
function watch(list, options = {}) {
  if (options === null || typeof options !== 'object') throw new TypeError('The options of watch must be an object');
  for (const key of Object.keys(options)) {
    if (key !== 'interval') throw new TypeError(`Unknown option "${key}" of watch: the options are interval`);
  }
  const interval = options.interval === undefined ? DEFAULT_INTERVAL : options.interval;
  if (!(typeof interval === 'number' && interval >= 1 && interval <= 2147483647)) {
    throw new TypeError(`"interval" of watch must be a number of milliseconds from 1 to 2147483647, not ${interval}`);
  }
  return new Watcher(list, interval);
}

module.exports = { watch, identity, DEFAULT_INTERVAL };
