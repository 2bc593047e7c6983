'use strict';
// A device for the Port: one open port of the low-level functions, by its fd. The in-memory pair
// (port-pair.js) offers the same methods.
//
//   read(buffer, callback)       callback(error) or callback(null, bytes read, at least 1), in
//                                the device's own callback, so that the Port takes the bytes the
//                                moment they are handed over
//   write(buffer)                set(lines), lines complete
//   get() / getBaudRate() / update(settings) / drain() / sendBreak(ms) / close()
//   flush({ input, output })     the queues to empty, both unless a key is false
//                                each a Promise of the request's outcome; a remote device's
//                                update resolves with the settings its server acknowledged

const { settle } = require('./settle');

function fdDevice(binding, fd) {
  return {
    fd,
    read: (buffer, callback) => binding.read(fd, buffer, 0, buffer.length, callback),
    write: (buffer) => settle((cb) => binding.write(fd, buffer, cb)),
    set: (lines) => settle((cb) => binding.set(fd, lines, cb)),
    get: () => settle((cb) => binding.get(fd, cb)),
    getBaudRate: () => settle((cb) => binding.getBaudRate(fd, cb)),
    update: (options) => settle((cb) => binding.update(fd, options, cb)),
    flush: (queues = {}) => settle((cb) => binding.flush(fd, queues, cb)),
    drain: () => settle((cb) => binding.drain(fd, cb)),
    sendBreak: (ms) => settle((cb) => binding.sendBreak(fd, ms, cb)),
    close: () => settle((cb) => binding.close(fd, cb)),
  };
}

// Opens `path` with the low-level options; resolves with its device.
async function openFdDevice(binding, path, options) {
  const fd = await settle((cb) => binding.open(path, options, cb));
  return fdDevice(binding, fd);
}

module.exports = { openFdDevice };
