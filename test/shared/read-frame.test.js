'use strict';
// Port.readFrame with the decoders of corvane/framing, readExactly(0), and the codes of the
// Promise reads' rejections, on each pair that test/support/port-class-pairs.js gives.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { portPairKinds } = require('../support/port-class-pairs');
const framing = require('../../framing.js');

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');

async function withPair(kind, body) {
  const [a, b] = await kind.open({ baudRate: 115200 });
  try {
    await body(a, b);
  } finally {
    await Promise.all([a.close(), b.close()]);
  }
}

// Settles `promise` now and resolves with its rejection; fails if it resolves.
const rejectionOf = (promise) => promise.then((value) => assert.fail(`resolved with ${value}`), (error) => error);

for (const kind of portPairKinds()) {
  describe(`readFrame on the ${kind.name}`, () => {
    // [decoder, what the device sends: two frames and the start of a third, the two frames, the rest]
    const cases = [
      ['slip', () => framing.slip.decoder(), 'c0 01 db dc c0 c0 02 c0 c0 03', ['01c0', '02'], 'c003'],
      ['cobs', () => framing.cobs.decoder(), '03 11 22 02 33 00 01 00 02', ['11220033', ''], '02'],
      ['lengthPrefixed', () => framing.lengthPrefixed.decoder({ bytes: 1 }), '02 61 62 00 01', ['6162', ''], '01'],
      ['regex', () => framing.regex.decoder({ pattern: /\r?\n/ }), Buffer.from('$GPGGA,1\r\n$GPRMC,2\n$GP').toString('hex'),
        ['$GPGGA,1', '$GPRMC,2'].map((t) => Buffer.from(t).toString('hex')), Buffer.from('$GP').toString('hex')],
    ];
    test('resolves with each frame; the bytes after it stay for the next read', () => withPair(kind, async (a, b) => {
      for (const [name, decoder, bytes, frames, rest] of cases) {
        const frameDecoder = decoder();
        a.write(hex(bytes));
        const got = [await b.readFrame(frameDecoder, { timeout: 10000 }), await b.readFrame(frameDecoder, { timeout: 10000 })];
        assert.deepEqual(got.map((frame) => frame.toString('hex')), frames, name);
        assert.equal((await b.readExactly(rest.length / 2, { timeout: 10000 })).toString('hex'), rest, name);
      }
    }));

    test('a time-out or an abort takes nothing: what came of the frame stays for the next read', () => withPair(kind, async (a, b) => {
      const decoder = framing.lines.decoder({ delimiter: '\r\n' });
      a.write('no end yet\r');
      assert.equal(String(await b.readExactly(3, { timeout: 10000 })), 'no ');
      const timedOut = await rejectionOf(b.readFrame(decoder, { timeout: 100 }));
      assert.equal(timedOut.code, 'ABORT_ERR');
      const controller = new AbortController();
      const aborting = rejectionOf(b.readFrame(decoder, { signal: controller.signal }));
      setTimeout(() => controller.abort(), 100);
      assert.equal((await aborting).code, 'ABORT_ERR');
      a.write('\nnext\r\n');
      assert.equal(await b.readFrame(decoder, { timeout: 10000 }), 'end yet');
      assert.equal(await b.readFrame(decoder, { timeout: 10000 }), 'next');
    }));

    test('a frame too long rejects with ERR_FRAME_TOO_LONG, and the next readFrame resumes after it', () => withPair(kind, async (a, b) => {
      const decoder = framing.slip.decoder({ maxLength: 8 });
      a.write(Buffer.concat([hex('c0'), Buffer.alloc(20, 0x41), hex('c0 c0 42 43 c0')]));
      const error = await rejectionOf(b.readFrame(decoder, { timeout: 10000 }));
      assert.equal(error.code, 'ERR_FRAME_TOO_LONG');
      assert.equal(error.message, 'slip frame longer than 8 bytes (maxLength)');
      assert.equal((await b.readFrame(decoder, { timeout: 10000 })).toString(), 'BC');
      const lengths = framing.lengthPrefixed.decoder({ maxLength: 4 });
      a.write(hex('00 06 01 02 03 04 05 06 00 01 07'));
      assert.equal((await rejectionOf(b.readFrame(lengths, { timeout: 10000 }))).code, 'ERR_FRAME_TOO_LONG');
      assert.equal((await b.readFrame(lengths, { timeout: 10000 })).toString('hex'), '07');
    }));

    test('readFrame waits its turn among the Promise reads; readExactly(0) resolves with an empty Buffer', () => withPair(kind, async (a, b) => {
      const decoder = framing.cobs.decoder();
      const reads = [b.readExactly(2, { timeout: 10000 }), b.readFrame(decoder, { timeout: 10000 }), b.readExactly(0), b.readExactly(1, { timeout: 10000 })];
      a.write(hex('aa bb 02 cc 00 dd'));
      const [before, frame, none, after] = await Promise.all(reads);
      assert.deepEqual([before, frame, none, after].map((bytes) => bytes.toString('hex')), ['aabb', 'cc', '', 'dd']);
      assert.ok(Buffer.isBuffer(await b.readExactly(0)));
    }));

    test('idleGap: readFrame ends the frame at the silence after it', () => withPair(kind, async (a, b) => {
      const decoder = framing.idleGap.decoder({ idle: 100 });
      a.write('one burst');
      assert.equal(String(await b.readFrame(decoder, { timeout: 10000 })), 'one burst');
      a.write('the next');
      assert.equal(String(await b.readFrame(decoder, { timeout: 10000 })), 'the next');
    }));

    test('every Promise read rejects with a code', () => withPair(kind, async (a, b) => {
      const coded = async (promise, code) => assert.equal((await rejectionOf(promise)).code, code);
      await coded(b.readFrame({}), 'ERR_INVALID_ARG_TYPE');
      await coded(b.readExactly(-1), 'ERR_OUT_OF_RANGE');
      await coded(b.readExactly('4'), 'ERR_INVALID_ARG_TYPE');
      await coded(b.read(0, {}), 'ERR_OUT_OF_RANGE');
      await coded(b.readUntil(''), 'ERR_INVALID_ARG_VALUE');
      await coded(b.readUntil(42), 'ERR_INVALID_ARG_TYPE');
      await coded(b.readUntil('\n', { timeout: -1 }), 'ERR_OUT_OF_RANGE');
      a.write('0123456789\n');
      const tooLong = await rejectionOf(b.readUntil('\n', { maxBytes: 4, timeout: 10000 }));
      assert.ok(tooLong instanceof RangeError);
      assert.equal(tooLong.code, 'ERR_FRAME_TOO_LONG');
      b.on('data', () => {});
      await coded(b.readUntil('\n', { timeout: 100 }), 'ERR_PORT_FLOWING');
      await coded(b.readFrame(framing.slip.decoder()), 'ERR_PORT_FLOWING');
      b.removeAllListeners('data');
      b.pause();
      b.setEncoding('utf8');
      await coded(b.readExactly(1), 'ERR_PORT_ENCODING');
    }));
  });
}

test('a flush while readFrame waits drops the frame begun: the next frame starts with the bytes after the flush', async () => {
  const { api } = require('../support/port-class-pairs');
  const [a, b] = api.createPortPair();
  const frame = b.readFrame(framing.lines.decoder(), { timeout: 10000 });
  a.write('junk');
  // The pair hands bytes to a waiting read on a later turn.
  await new Promise((resolve) => setImmediate(resolve));
  await b.flush();
  a.write('0123456789\n');
  assert.equal(await frame, '0123456789');
  await Promise.all([a.close(), b.close()]);
});

test('a bad frame that goes on past maxLength again rejects again, taking its bytes: the Port holds no more of it than that', async () => {
  const { api } = require('../support/port-class-pairs');
  const [a, b] = api.createPortPair();
  const decoder = framing.slip.decoder({ maxLength: 8 });
  a.write(Buffer.concat([hex('c0'), Buffer.alloc(20, 0x41)]));
  assert.equal((await rejectionOf(b.readFrame(decoder, { timeout: 10000 }))).code, 'ERR_FRAME_TOO_LONG');
  // The same frame goes on without its END: readFrame rejects with what it dropped of it, until
  // the bytes there are taken (then it waits: its time-out).
  a.write(Buffer.alloc(4096, 0x41));
  let rejections = 0;
  for (let error; (error = await rejectionOf(b.readFrame(decoder, { timeout: 300 }))).code !== 'ABORT_ERR'; rejections++) {
    assert.equal(error.code, 'ERR_FRAME_TOO_LONG');
  }
  assert.ok(rejections >= 1, 'a readFrame held 4 KiB of a frame too long');
  a.write(hex('41 41 c0 42 43 c0'));
  assert.equal(String(await b.readFrame(decoder, { timeout: 10000 })), 'BC');
  await Promise.all([a.close(), b.close()]);
});
