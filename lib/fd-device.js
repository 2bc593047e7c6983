'use strict';
// A device for the Port: one open port of the eleven low-level functions, by its fd, with each
// request as a Promise. The in-memory pair (port-pair.js) offers the same methods.
//
//   read(buffer) -> bytes read, at least 1     write(buffer)     set(lines), lines complete
//   get() / getBaudRate() / update({ baudRate }) / drain() / close()
//   flush({ input, output }): the queues to empty, both unless a key is false

function settle(call) {
  return new Promise((resolve, reject) => {
    call((error, result) => (error ? reject(error) : resolve(result)));
  });
}

function fdDevice(binding, fd) {
  return {
    fd,
    read: (buffer) => settle((cb) => binding.read(fd, buffer, 0, buffer.length, cb)),
    write: (buffer) => settle((cb) => binding.write(fd, buffer, cb)),
    set: (lines) => settle((cb) => binding.set(fd, lines, cb)),
    get: () => settle((cb) => binding.get(fd, cb)),
    getBaudRate: () => settle((cb) => binding.getBaudRate(fd, cb)),
    update: (options) => settle((cb) => binding.update(fd, options, cb)),
    flush: (queues = {}) => settle((cb) => binding.flush(fd, queues, cb)),
    drain: () => settle((cb) => binding.drain(fd, cb)),
    close: () => settle((cb) => binding.close(fd, cb)),
  };
}

// Opens `path` with the low-level options; resolves with its device.
async function openFdDevice(binding, path, options) {
  const fd = await settle((cb) => binding.open(path, options, cb));
  return fdDevice(binding, fd);
}

module.exports = { openFdDevice, settle };
