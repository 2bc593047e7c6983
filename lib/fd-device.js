'use strict';
// A device for the Port: one open port of the low-level functions, by its fd. The in-memory pair
// (port-pair.js) and the remote ports (lib/network) offer the same methods:
//
//   read(buffer, callback)    callback(error) or callback(null, bytes read, at least 1), in the
//                             device's own callback, so that the Port takes the bytes the moment
//                             they are handed over
//   write(buffer, callback)   callback(error) or callback(null) once every byte is sent
//   set(lines)                lines complete
//   get() / getBaudRate() / update(settings) / drain() / sendBreak(ms) / close()
//   flush({ input, output })  the queues to empty, both unless a key is false
//   waitLines()               resolves with { cts, dsr, dcd, ri } at the next change of the input
//                             lines; rejects when the device goes away or is closed. It does not
//                             keep the process alive, and a device without modem lines never
//                             resolves it. Devices without such events leave it out.
//   getQueued()               { input, output }: the bytes received and not yet read, and those
//                             written and not yet sent, in the device and in its own queues
//
// Each but read and write returns a Promise of the request's outcome; a remote device's update
// resolves with the settings its server acknowledged. Every request takes its place in the
// device's queue at its call.

const { lowLevelOpenOptions } = require('./options');
const { settle } = require('./settle');

function fdDevice(binding, fd) {
  return {
    fd,
    read: (buffer, callback) => binding.read(fd, buffer, 0, buffer.length, callback),
    write: (buffer, callback) => binding.write(fd, buffer, callback),
    set: (lines) => settle((cb) => binding.set(fd, lines, cb)),
    get: () => settle((cb) => binding.get(fd, cb)),
    getBaudRate: () => settle((cb) => binding.getBaudRate(fd, cb)),
    update: (options) => settle((cb) => binding.update(fd, options, cb)),
    flush: (queues = {}) => settle((cb) => binding.flush(fd, queues, cb)),
    drain: () => settle((cb) => binding.drain(fd, cb)),
    sendBreak: (ms) => settle((cb) => binding.sendBreak(fd, ms, cb)),
    close: () => settle((cb) => binding.close(fd, cb)),
    waitLines: () => settle((cb) => binding.waitLines(fd, cb, false)),
    getQueued: () => settle((cb) => binding.getQueued(fd, cb)),
  };
}

// Opens `path` with the settings of Port.open; resolves with its device.
async function openFdDevice(binding, path, settings) {
  const fd = await settle((cb) => binding.open(path, lowLevelOpenOptions(settings), cb));
  return fdDevice(binding, fd);
}

module.exports = { openFdDevice };
