// Promise forms of the module's calls on a port (open, close, write, read, readExactly), each
// resolving with its result once its one callback has come with null, for tests that need open
// ports.
'use strict';
const assert = require('node:assert/strict');
const { corvane } = require('./module');
const { callbackOf } = require('./calls');

async function ok(call, timeoutMs) {
  const { args } = await callbackOf(call, timeoutMs);
  assert.equal(args[0], null, String(args[0]));
  return args[1];
}

const port = {
  ok,
  open: (path, options = { baudRate: 115200, dataBits: 8 }) => ok((cb) => corvane.open(path, options, cb)),
  close: (fd) => ok((cb) => corvane.close(fd, cb)),
  write: (fd, bytes, timeoutMs) => ok((cb) => corvane.write(fd, bytes, cb), timeoutMs),
  read: (fd, buffer, offset, count, timeoutMs) => ok((cb) => corvane.read(fd, buffer, offset, count, cb), timeoutMs),
  // Reads exactly length bytes with as many reads as it takes.
  async readExactly(fd, length, timeoutMs = 20000) {
    const received = Buffer.alloc(length);
    let filled = 0;
    while (filled < length) filled += await port.read(fd, received, filled, Math.min(length - filled, 65536), timeoutMs);
    return received;
  },
  // Reads until the bytes read end with marker; resolves with all of them. A marker that never
  // comes fails a read after timeoutMs.
  async readThrough(fd, marker, timeoutMs) {
    let received = Buffer.alloc(0);
    while (!received.subarray(-marker.length).equals(marker)) {
      const buffer = Buffer.alloc(65536);
      received = Buffer.concat([received, buffer.subarray(0, await port.read(fd, buffer, 0, buffer.length, timeoutMs))]);
    }
    return received;
  },
  // Opens the two ports named, runs body(a, b), and closes both whatever it did.
  async withOpen([nameA, nameB], body) {
    const a = await port.open(nameA);
    const b = await port.open(nameB);
    try {
      await body(a, b);
    } finally {
      await port.close(a);
      await port.close(b);
    }
  },
};

module.exports = { port };
