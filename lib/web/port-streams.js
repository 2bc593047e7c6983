'use strict';
// The readable and writable streams of an open SerialPort, over its device (fd-device.js, or an
// end of the in-memory pair): a byte stream whose chunks are at most bufferSize bytes, and a stream
// of BufferSource chunks with a high-water mark of bufferSize bytes.
//
// Both take a session, the open port as the streams see it:
//   device, bufferSize, reads (DeviceReads)
//   readFailed(error, stream)   a read failed: the port ends the readable (by its error()) and
//                               drops it, or ends both streams when the device has gone
//   writeFailed(error, stream)  a write or drain failed: the same for the writable, but the
//                               exception to end it with is returned, for the sink to throw
//   ended(stream)               the stream was cancelled, aborted or closed: the port drops it
const { isArrayBuffer } = require('node:util').types;

// The device's reads for the readable streams of one open port, one after the other: at most one
// read runs, into a buffer of bufferSize bytes. Bytes that arrive after a stream has stopped
// wanting them (it was cancelled while its read ran) wait for the next stream; discard() drops
// what has arrived and not been handed on.
class DeviceReads {
  constructor(device, bufferSize) {
    this._device = device;
    this._buffer = Buffer.alloc(bufferSize);
    this._reading = null;
    // { bytes } or { error }: the outcome of the last read, until it is taken.
    this._outcome = null;
  }

  // Resolves with 1 to `max` bytes, each in a Uint8Array of its own memory, or with null once
  // wanted() is false; rejects with the device's Error.
  async take(max, wanted) {
    while (!this._outcome) {
      this._reading ??= this._read();
      await this._reading;
      if (!wanted()) return null;
    }
    if (!wanted()) return null;
    const { bytes, error } = this._outcome;
    if (error) {
      this._outcome = null;
      throw error;
    }
    if (bytes.length <= max) {
      this._outcome = null;
      return bytes;
    }
    this._outcome = { bytes: bytes.subarray(max) };
    return bytes.slice(0, max);
  }

  discard() {
    this._outcome = null;
  }

  _read() {
    return new Promise((resolve) => {
      this._device.read(this._buffer, (error, count) => {
        this._reading = null;
        // A copy of its own: a chunk's memory goes to whoever reads it, and the buffer is read
        // into again.
        this._outcome = error ? { error } : { bytes: new Uint8Array(this._buffer.subarray(0, count)) };
        resolve();
      });
    });
  }
}

// The readable of one open port. Reading starts when it is made, as a byte stream pulls up to its
// high-water mark. Returns { stream, error(reason) }.
function createReadable(session) {
  let live = true;
  let controller;
  const wanted = () => live;
  const stream = new ReadableStream({
    type: 'bytes',
    start(c) {
      controller = c;
    },
    async pull() {
      const asked = controller.byobRequest;
      const room = asked ? asked.view.byteLength : Math.max(controller.desiredSize, 1);
      let bytes;
      try {
        bytes = await session.reads.take(Math.min(room, session.bufferSize), wanted);
      } catch (error) {
        if (live) session.readFailed(error, stream);
        return;
      }
      if (!bytes) return;
      const request = controller.byobRequest;
      if (request && request.view.byteLength >= bytes.length) {
        new Uint8Array(request.view.buffer, request.view.byteOffset, bytes.length).set(bytes);
        request.respond(bytes.length);
      } else {
        controller.enqueue(bytes);
      }
    },
    // Discards what was received and not yet read: the stream's queue, the bytes read from the
    // device and not handed on, and the receive buffers of the device and the system.
    async cancel() {
      live = false;
      session.reads.discard();
      await session.device.flush({ input: true, output: false }).catch(() => {});
      session.ended(stream);
    },
  }, { highWaterMark: session.bufferSize });
  const error = (reason) => {
    live = false;
    controller.error(reason);
  };
  return { stream, error };
}

// The bytes of a BufferSource chunk, without copying (the device copies them at its call), or a
// TypeError.
function bytesOf(chunk) {
  if (ArrayBuffer.isView(chunk) && !isShared(chunk.buffer)) return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (isArrayBuffer(chunk)) return Buffer.from(chunk);
  throw new TypeError(`A chunk of writable must be an ArrayBuffer or an ArrayBufferView, not ${describe(chunk)}`);
}

const isShared = (buffer) => !isArrayBuffer(buffer);
const describe = (value) => (value === null ? 'null' : typeof value === 'object' ? value.constructor?.name ?? 'an object' : typeof value);
// The size of a chunk against the high-water mark; a chunk that is no BufferSource counts 0 and
// its write fails with the TypeError.
const chunkSize = (chunk) => (ArrayBuffer.isView(chunk) || isArrayBuffer(chunk) ? chunk.byteLength : 0);

// The writable of one open port. Returns { stream, error(reason) }.
function createWritable(session) {
  let controller;
  const aborted = () => controller.signal.aborted;
  const stream = new WritableStream({
    start(c) {
      controller = c;
      // An abort cuts short the write that is going out: its bytes still queued are discarded.
      c.signal.addEventListener('abort', () => session.device.flush({ input: false, output: true }).catch(() => {}), { once: true });
    },
    async write(chunk) {
      let bytes;
      try {
        bytes = bytesOf(chunk);
      } catch (error) {
        session.ended(stream);
        throw error;
      }
      try {
        await session.device.write(bytes);
      } catch (error) {
        if (aborted()) throw controller.signal.reason;
        throw session.writeFailed(error, stream);
      }
    },
    // Resolves once what was written has left the port.
    async close() {
      try {
        await session.device.drain();
      } catch (error) {
        if (!aborted()) throw session.writeFailed(error, stream);
      }
      session.ended(stream);
      if (aborted()) throw controller.signal.reason;
    },
    async abort() {
      await session.device.flush({ input: false, output: true }).catch(() => {});
      session.ended(stream);
    },
  }, { highWaterMark: session.bufferSize, size: chunkSize });
  return { stream, error: (reason) => controller.error(reason) };
}

module.exports = { DeviceReads, createReadable, createWritable };
