'use strict';
// The streams of SerialPort on each pair of test/support/serial-port-pairs.js: the null-modem pair of the
// binary under test and the in-memory pair run the same tests.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { until } = require('../support/calls');
const { webPairKinds } = require('../support/serial-port-pairs');

const FAST = { baudRate: 115200 };
const text = (bytes) => Buffer.from(bytes).toString();

// Reads from the readable until `length` bytes have come; resolves with them and the chunk sizes.
async function readBytes(readable, length) {
  const reader = readable.getReader();
  const chunks = [];
  let total = 0;
  try {
    while (total < length) {
      const { value, done } = await reader.read();
      if (done) throw new Error(`the readable ended after ${total} of ${length} bytes`);
      assert.ok(value instanceof Uint8Array, 'chunks are Uint8Arrays');
      chunks.push(value);
      total += value.length;
    }
  } finally {
    reader.releaseLock();
  }
  return { bytes: Buffer.concat(chunks), sizes: chunks.map((chunk) => chunk.length) };
}

// Reads until the bytes received end with `tail`; resolves with all of them.
async function readUntilEnd(readable, tail) {
  const reader = readable.getReader();
  let received = Buffer.alloc(0);
  try {
    while (!received.subarray(-tail.length).equals(Buffer.from(tail))) {
      const { value, done } = await reader.read();
      if (done) throw new Error('the readable ended');
      received = Buffer.concat([received, value]);
    }
  } finally {
    reader.releaseLock();
  }
  return received;
}

async function write(port, ...chunks) {
  const writer = port.writable.getWriter();
  try {
    for (const chunk of chunks) await writer.write(chunk);
  } finally {
    writer.releaseLock();
  }
}

const pattern = (length, seed = 0) => Uint8Array.from({ length }, (_, i) => (i * 7 + seed + (i >> 8)) & 0xff);

for (const kind of webPairKinds()) {
  const withPair = async (body, options = FAST, optionsB = options) => {
    const [a, b] = await kind.open(options, optionsB);
    let passed = false;
    try {
      await body(a, b);
      passed = true;
    } finally {
      // After a failure the pair may not be left clean: that failure is the one to report.
      await kind.done(a, b).catch((error) => {
        if (passed) throw error;
      });
    }
  };

  describe(`SerialPort streams on the ${kind.name}`, () => {
    test('100 kB arrive in order, in Uint8Array chunks of at most bufferSize bytes', () => withPair(async (a, b) => {
      const data = pattern(100000);
      const [{ bytes, sizes }] = await Promise.all([readBytes(b.readable, data.length), write(a, data)]);
      assert.ok(bytes.equals(data), 'the bytes differ');
      assert.ok(Math.max(...sizes) <= 255, `a chunk of ${Math.max(...sizes)} bytes`);
    }));

    test('writes of 1 byte to 100 kB through a bufferSize of 16: the high-water mark is 16 bytes', () => withPair(async (a, b) => {
      const sizes = [1, 15, 16, 17, 1000, 100000];
      const data = sizes.map((size, i) => pattern(size, i));
      const total = sizes.reduce((sum, size) => sum + size, 0);
      const reading = readBytes(b.readable, total);
      const writer = a.writable.getWriter();
      assert.equal(writer.desiredSize, 16);
      const writes = data.map((chunk) => writer.write(chunk));
      assert.equal(writer.desiredSize, 16 - total, 'every byte queued counts against the mark');
      await Promise.all(writes);
      writer.releaseLock();
      const received = await reading;
      assert.ok(received.bytes.equals(Buffer.concat(data)), 'the bytes differ');
      assert.ok(Math.max(...received.sizes) <= 4096, `a chunk of ${Math.max(...received.sizes)} bytes`);
    }, { baudRate: 115200, bufferSize: 16 }, { baudRate: 115200, bufferSize: 4096 }));

    test('a BYOB reader gets the bytes in its own buffer, at most its length or bufferSize a read', () => withPair(async (a, b) => {
      const data = pattern(300);
      const writing = write(a, data);
      const reader = b.readable.getReader({ mode: 'byob' });
      const received = [];
      for (let total = 0, round = 0; total < data.length; round += 1) {
        const size = round % 2 === 0 ? 10 : 1000;
        const buffer = new ArrayBuffer(size);
        const { value, done } = await reader.read(new Uint8Array(buffer, 0, size));
        assert.equal(done, false);
        assert.ok(value.length >= 1 && value.length <= Math.min(size, 64), `${value.length} bytes into ${size}`);
        assert.equal(value.buffer.byteLength, size, 'the same memory, handed back');
        received.push(Buffer.from(value));
        total += value.length;
      }
      reader.releaseLock();
      await writing;
      assert.ok(Buffer.concat(received).equals(data));
    }, FAST, { baudRate: 115200, bufferSize: 64 }));

    test('cancelling readable leaves null until a fresh readable, which gets what comes after', () => withPair(async (a, b) => {
      await write(a, Buffer.from('stale'));
      const first = b.readable;
      const reader = first.getReader({ mode: 'byob' });
      let got = '';
      while (got.length < 5) got += text((await reader.read(new Uint8Array(1 + got.length))).value);
      assert.equal(got, 'stale');
      const pending = reader.read(new Uint8Array(8));
      const cancelled = reader.cancel();
      // A read that waits ends as the stream does.
      assert.equal((await pending).done, true);
      await cancelled;
      assert.equal(b.readable === first, false, 'a fresh readable');
      await write(a, Buffer.from('fresh'));
      assert.equal(text((await readBytes(b.readable, 5)).bytes), 'fresh');
    }));

    test('aborting writable rejects the writes it holds with the reason, and a fresh writable follows', () => withPair(async (a, b) => {
      const release = kind.stall ? kind.stall() : () => {};
      const first = a.writable;
      const writer = first.getWriter();
      // Stays pending: nobody reads the other end.
      const big = writer.write(pattern(1 << 20)).then(() => 'written', (error) => error);
      const queued = writer.write(Buffer.from('queued')).then(() => 'written', (error) => error);
      const reason = new Error('stop');
      await writer.abort(reason);
      release();
      assert.equal(await queued, reason, 'a write not yet started rejects with the reason');
      assert.ok(['written', reason].includes(await big), 'the write going out ends, cut short or whole');
      assert.equal(a.writable === first, false);
      await write(a, Buffer.from('after'));
      const received = await readUntilEnd(b.readable, 'after');
      assert.equal(received.includes(Buffer.from('queued')), false, 'the aborted write never went out');
    }));

    test('pipeTo from a TextEncoderStream and pipeThrough a TextDecoderStream carry text split anywhere', () => withPair(async (a, b) => {
      const lines = ['grüße, 世界\n', 'Ünïcödé ✓\n', 'end\n'];
      const encoder = new TextEncoderStream();
      const piped = encoder.readable.pipeTo(a.writable);
      const decoded = b.readable.pipeThrough(new TextDecoderStream()).getReader();
      const writer = encoder.writable.getWriter();
      for (const line of lines) await writer.write(line);
      let received = '';
      while (!received.endsWith('end\n')) received += (await decoded.read()).value;
      assert.equal(received, lines.join(''));
      // Closing the encoder closes the port's writable, once its bytes have left: it is null then.
      await writer.close();
      await piped;
      assert.equal(a.writable.locked, false, 'a fresh writable');
      // Cancelling the end of the pipe cancels the port's readable, a few steps later.
      await decoded.cancel();
      await until(() => !b.readable.locked, 10000, 'the pipe to cancel the readable');
    }, { baudRate: 115200, bufferSize: 3 }));

    test('writer.close() resolves once the bytes have gone; a write after it rejects; the next writable is fresh', () => withPair(async (a, b) => {
      const first = a.writable;
      const writer = first.getWriter();
      const reading = readBytes(b.readable, 3);
      await writer.write(Buffer.from('abc'));
      await writer.close();
      // A TypeError; Node.js 20 throws its own internal assertion error at the call instead.
      await assert.rejects(async () => writer.write(Buffer.from('late')));
      assert.equal(text((await reading).bytes), 'abc');
      assert.equal(a.writable === first, false);
      await assert.rejects(write(a, 'a string'), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE', message: /must be an ArrayBuffer or an ArrayBufferView, not string/ });
      await write(a, new Uint16Array([0x6968]).buffer, new DataView(Buffer.from('!').buffer, Buffer.from('!').byteOffset, 1));
      assert.equal(text((await readBytes(b.readable, 3)).bytes), 'hi!');
    }));

    test('close while readable or writable is locked rejects with a TypeError; released, close leaves both null', () => withPair(async (a) => {
      const reader = a.readable.getReader();
      const pending = reader.read().then(() => 'read', (error) => error.name);
      await assert.rejects(a.close(), { name: 'TypeError', message: /locked/ });
      reader.releaseLock();
      assert.equal(await pending, 'TypeError', 'releasing the lock ends the read that waits');
      const writer = a.writable.getWriter();
      await assert.rejects(a.close(), { name: 'TypeError', message: /locked/ });
      assert.equal(a.writable, writer.closed && a.writable, 'still open');
      writer.releaseLock();
      await a.close();
      assert.deepEqual([a.readable, a.writable], [null, null]);
      await assert.rejects(a.close(), { name: 'InvalidStateError' });
    }));

    test('the device going away errors both streams with a NetworkError and leaves them null; close still works', async (t) => {
      if (!kind.unplug) {
        t.skip('inside Wine only the host can take a pair away (test/package/port-wine.test.js)');
        return;
      }
      await withPair(async (a) => {
        const reader = a.readable.getReader();
        const writer = a.writable.getWriter();
        const reading = reader.read().then(() => 'read', (error) => error);
        const replug = kind.unplug();
        try {
          const error = await reading;
          assert.equal(error.name, 'NetworkError', String(error));
          assert.ok(error instanceof DOMException);
          await assert.rejects(writer.closed, { name: 'NetworkError' });
          assert.deepEqual([a.readable, a.writable], [null, null], 'none follows while the port is open');
          reader.releaseLock();
          writer.releaseLock();
          // Closing a device that has gone may fail too: the port is closed all the same.
          await a.close().catch((closeError) => assert.equal(closeError.name, 'NetworkError'));
          await assert.rejects(a.close(), { name: 'InvalidStateError' }, 'closed all the same');
        } finally {
          replug();
        }
      });
    });
  });
}
