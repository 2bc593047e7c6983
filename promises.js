'use strict';
// corvane's fourteen functions returning Promises, as fs/promises does for fs.
//
// Each Promise settles with the outcome of the one callback: `open` resolves to the fd, `read` to
// the byte count, `get`, `getBaudRate`, `list`, `waitLines` and `getQueued` to their objects, the others to undefined. A
// failure rejects with the Error the callback received. Wrong arguments reject with the TypeError
// (or RangeError) that the callback function throws, and nothing is started.
//
// The Port layer, whose requests already return Promises, is the same as in the main module, and
// so is waitFor, which returns a Promise in both.

const corvane = require('./index.js');
const { settle } = require('./lib/settle.js');

// The same order as the callback module's exports; one assignment a name, so that ECMAScript
// modules can import each by name.
exports.set = (fd, options) => settle((cb) => corvane.set(fd, options, cb));
exports.get = (fd) => settle((cb) => corvane.get(fd, cb));
exports.getBaudRate = (fd) => settle((cb) => corvane.getBaudRate(fd, cb));
exports.open = (path, options) => settle((cb) => corvane.open(path, options, cb));
exports.update = (fd, options) => settle((cb) => corvane.update(fd, options, cb));
exports.close = (fd) => settle((cb) => corvane.close(fd, cb));
exports.flush = (fd, queues) => settle((cb) => (queues === undefined ? corvane.flush(fd, cb) : corvane.flush(fd, queues, cb)));
exports.drain = (fd) => settle((cb) => corvane.drain(fd, cb));
exports.write = (fd, buffer) => settle((cb) => corvane.write(fd, buffer, cb));
exports.read = (fd, buffer, offset, bytesToRead) => settle((cb) => corvane.read(fd, buffer, offset, bytesToRead, cb));
exports.list = () => settle((cb) => corvane.list(cb));
exports.sendBreak = (fd, milliseconds) => settle((cb) => corvane.sendBreak(fd, milliseconds, cb));
exports.waitLines = (fd) => settle((cb) => corvane.waitLines(fd, cb));
exports.getQueued = (fd) => settle((cb) => corvane.getQueued(fd, cb));
exports.Port = corvane.Port;
exports.AbortError = corvane.AbortError;
exports.createPortPair = corvane.createPortPair;
exports.watch = corvane.watch;
exports.waitFor = corvane.waitFor;
