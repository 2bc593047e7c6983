'use strict';
// corvane's twelve functions returning Promises, as fs/promises does for fs.
//
// Each Promise settles with the outcome of the one callback: `open` resolves to the fd, `read` to
// the byte count, `get`, `getBaudRate` and `list` to their objects, the others to undefined. A
// failure rejects with the Error the callback received. Wrong arguments reject with the TypeError
// (or RangeError) that the callback function throws, and nothing is started.
//
// The Port layer, whose requests already return Promises, is the same as in the main module.

const corvane = require('./index.js');

// Calls fn(...args, callback). The executor turns a throw into a rejection.
function settle(fn, args, withResult) {
  return new Promise((resolve, reject) => {
    fn(...args, (error, result) => {
      if (error) reject(error);
      else resolve(withResult ? result : undefined);
    });
  });
}

// The same order as the callback module's exports; one assignment a name, so that ECMAScript
// modules can import each by name.
exports.set = (fd, options) => settle(corvane.set, [fd, options], false);
exports.get = (fd) => settle(corvane.get, [fd], true);
exports.getBaudRate = (fd) => settle(corvane.getBaudRate, [fd], true);
exports.open = (path, options) => settle(corvane.open, [path, options], true);
exports.update = (fd, options) => settle(corvane.update, [fd, options], false);
exports.close = (fd) => settle(corvane.close, [fd], false);
exports.flush = (fd, queues) => settle(corvane.flush, queues === undefined ? [fd] : [fd, queues], false);
exports.drain = (fd) => settle(corvane.drain, [fd], false);
exports.write = (fd, buffer) => settle(corvane.write, [fd, buffer], false);
exports.read = (fd, buffer, offset, bytesToRead) => settle(corvane.read, [fd, buffer, offset, bytesToRead], true);
exports.list = () => settle(corvane.list, [], true);
exports.sendBreak = (fd, milliseconds) => settle(corvane.sendBreak, [fd, milliseconds], false);
exports.Port = corvane.Port;
exports.AbortError = corvane.AbortError;
exports.createPortPair = corvane.createPortPair;
exports.watch = corvane.watch;
