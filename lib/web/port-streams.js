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
const { argumentError } = require('../errors');
const { ReadPump } = require('../read-pump');

// The device's reads for the readable streams of one open port, one after the other (read-pump.js),
// and only while a stream has a read waiting. A device read takes up to READ_SIZE bytes (a system
// call and a callback fill many chunks of a small bufferSize); the chunks handed out hold at most
// what the stream asks for. Bytes that arrive after a stream has stopped wanting them (it was
// cancelled while its read ran) wait for the next stream; discard() drops what has arrived and
// not been handed on.
const READ_SIZE = 65536;
const NOTHING = Buffer.alloc(0);

class DeviceReads {
  constructor(device, bufferSize) {
    this._pump = new ReadPump(device, Math.max(bufferSize, READ_SIZE), (error, bytes) => this._onRead(error, bytes));
    // The bytes read and not yet handed out (a view of the pump's Buffer), or the read's Error.
    this._held = NOTHING;
    this._error = null;
    this._waiting = null;
  }

  // Calls `deliver(error)` or `deliver(null, bytes)` with 1 to `max` bytes (valid only during
  // the call: copy them), at once when bytes are held, else once a device read brings some. One
  // take at a time.
  take(max, deliver) {
    if (this._held.length > 0 || this._error) {
      this._give(max, deliver);
      return;
    }
    this._waiting = { max, deliver };
    this._pump.start();
  }

  // The stream that waited wants nothing now: what its read brings waits for the next one.
  forget() {
    this._waiting = null;
  }

  discard() {
    this._held = NOTHING;
    this._error = null;
  }

  _onRead(error, bytes) {
    if (error) this._error = error;
    else this._held = bytes;
    const waiting = this._waiting;
    this._waiting = null;
    if (waiting) this._give(waiting.max, waiting.deliver);
  }

  _give(max, deliver) {
    if (this._held.length === 0) {
      const error = this._error;
      this._error = null;
      deliver(error);
      return;
    }
    const held = this._held;
    if (held.length <= max) {
      // All of it: no views to make.
      this._held = NOTHING;
      deliver(null, held);
      return;
    }
    this._held = held.subarray(max);
    deliver(null, held.subarray(0, max));
  }
}

// The readable of one open port: its high-water mark is 0, so that it reads the device only while
// a read of the program waits (a pending reader.read(), a pipe), and nothing else keeps the
// process alive. Returns { stream, error(reason) }.
function createReadable(session) {
  let live = true;
  let controller;
  const deliver = (error, bytes) => {
    if (!live) return;
    if (error) {
      session.readFailed(error, stream);
      return;
    }
    const request = controller.byobRequest;
    if (request && request.view.byteLength >= bytes.length) {
      const { view } = request;
      new Uint8Array(view.buffer, view.byteOffset, bytes.length).set(bytes);
      request.respond(bytes.length);
    } else {
      // A copy of its own: a chunk's memory goes to whoever reads it.
      controller.enqueue(new Uint8Array(bytes));
    }
  };
  const stream = new ReadableStream({
    type: 'bytes',
    start(c) {
      controller = c;
    },
    pull() {
      const asked = controller.byobRequest;
      session.reads.take(Math.min(asked ? asked.view.byteLength : session.bufferSize, session.bufferSize), deliver);
    },
    // Discards what was received and not yet read: the stream's queue, the bytes read from the
    // device and not handed on, and the receive buffers of the device and the system.
    async cancel() {
      live = false;
      session.reads.forget();
      session.reads.discard();
      await session.device.flush({ input: true, output: false }).catch(() => {});
      session.ended(stream);
    },
  }, { highWaterMark: 0 });
  const error = (reason) => {
    live = false;
    session.reads.forget();
    controller.error(reason);
  };
  return { stream, error };
}

// The bytes of a BufferSource chunk, without copying (the device copies them at its call), or a
// TypeError. A device takes a Uint8Array as it is.
function bytesOf(chunk) {
  if (chunk instanceof Uint8Array && !isShared(chunk.buffer)) return chunk;
  if (ArrayBuffer.isView(chunk) && !isShared(chunk.buffer)) return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (isArrayBuffer(chunk)) return Buffer.from(chunk);
  throw argumentError('ERR_INVALID_ARG_TYPE', `A chunk of writable must be an ArrayBuffer or an ArrayBufferView, not ${describe(chunk)}`);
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
    write(chunk) {
      let bytes;
      try {
        bytes = bytesOf(chunk);
      } catch (error) {
        session.ended(stream);
        throw error;
      }
      return new Promise((resolve, reject) => session.device.write(bytes, (error) => {
        if (!error) resolve();
        else reject(aborted() ? controller.signal.reason : session.writeFailed(error, stream));
      }));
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
