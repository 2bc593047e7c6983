'use strict';
// corvane/framing: each codec against the cases of its standard, and its three forms (the Node
// Transform, the WHATWG TransformStream, one-shot decode) giving the same frames however the bytes
// are cut. (readFrame on a Port: test/shared/read-frame.test.js.)
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { Readable } = require('node:stream');
const framing = require('../../framing.js');

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');
const show = (frame) => (typeof frame === 'string' ? frame : Buffer.from(frame).toString('hex'));
const run = (first, last) => Buffer.from(Array.from({ length: last - first + 1 }, (_, i) => first + i));

// The frames of `input` through a Transform, the input cut into pieces of `size` bytes; rejects
// with the stream's Error, carrying the frames before it.
async function throughTransform(decoder, input, size = input.length || 1) {
  const frames = [];
  const pieces = [];
  for (let at = 0; at < input.length; at += size) pieces.push(input.subarray(at, at + size));
  try {
    for await (const frame of Readable.from(pieces).pipe(decoder)) frames.push(show(frame));
  } catch (error) {
    throw Object.assign(error, { frames });
  }
  return frames;
}

async function throughStream(decoderStream, input, size = input.length || 1) {
  const frames = [];
  const pieces = [];
  for (let at = 0; at < input.length; at += size) pieces.push(new Uint8Array(input.subarray(at, at + size)));
  try {
    for await (const frame of ReadableStream.from(pieces).pipeThrough(decoderStream)) frames.push(show(frame));
  } catch (error) {
    throw Object.assign(error, { frames });
  }
  return frames;
}

// Every form, whole and byte by byte, gives `frames`.
async function assertFrames(codec, options, input, frames, what) {
  for (const size of [input.length || 1, 1, 3]) {
    assert.deepEqual(await throughTransform(codec.decoder(options), input, size), frames, `${what}: Transform, pieces of ${size}`);
    assert.deepEqual(await throughStream(codec.decoderStream(options), input, size), frames, `${what}: TransformStream, pieces of ${size}`);
  }
}

describe('SLIP, as RFC 1055 has it', () => {
  // [payload, its encoding]: END (c0) and ESC (db) inside a frame escaped as db dc and db dd;
  // encode begins a frame with END too.
  const cases = [
    ['', 'c0 c0'],
    ['01 02 03', 'c0 01 02 03 c0'],
    ['c0', 'c0 db dc c0'],
    ['db', 'c0 db dd c0'],
    ['db dc', 'c0 db dd dc c0'],
    ['41 c0 db 42', 'c0 41 db dc db dd 42 c0'],
    ['dc dd', 'c0 dc dd c0'],
  ];
  test('encode and decode, with and without the ENDs', () => {
    for (const [payload, encoded] of cases) {
      assert.equal(show(framing.slip.encode(hex(payload))), show(hex(encoded)), payload);
      assert.equal(show(framing.slip.decode(hex(encoded))), show(hex(payload)), encoded);
      // Without the leading END, and without the last one.
      assert.equal(show(framing.slip.decode(hex(encoded).subarray(1))), show(hex(payload)), encoded);
      assert.equal(show(framing.slip.decode(hex(encoded).subarray(1, -1))), show(hex(payload)), encoded);
    }
  });
  test('decoders: frames with or without the leading END, no empty frame between ENDs, ESC before another byte gives it', async () => {
    await assertFrames(framing.slip, undefined, hex('01 02 c0 c0 c0 03 c0 db 41 c0 c0 db dc db dd c0 05'), ['0102', '03', '41', 'c0db']);
    await assertFrames(framing.slip, undefined, Buffer.concat(cases.map(([, encoded]) => hex(encoded))),
      cases.map(([payload]) => payload.replace(/ /g, '')).filter(Boolean));
  });
});

describe('COBS, as Cheshire and Baker publish it', () => {
  // The published examples, among them the runs of 254 and 255 bytes without a zero.
  const cases = [
    ['00', '01 01 00'],
    ['00 00', '01 01 01 00'],
    ['00 11 00', '01 02 11 01 00'],
    ['11 22 00 33', '03 11 22 02 33 00'],
    ['11 22 33 44', '05 11 22 33 44 00'],
    ['11 00 00 00', '02 11 01 01 01 00'],
    ['', '01 00'],
    [run(0x01, 0xfe), Buffer.concat([hex('ff'), run(0x01, 0xfe), hex('00')])],
    [Buffer.concat([hex('00'), run(0x01, 0xfe)]), Buffer.concat([hex('01 ff'), run(0x01, 0xfe), hex('00')])],
    [run(0x01, 0xff), Buffer.concat([hex('ff'), run(0x01, 0xfe), hex('02 ff 00')])],
    [Buffer.concat([run(0x02, 0xff), hex('00')]), Buffer.concat([hex('ff'), run(0x02, 0xff), hex('01 01 00')])],
    [Buffer.concat([run(0x03, 0xff), hex('00 01')]), Buffer.concat([hex('fe'), run(0x03, 0xff), hex('02 01 00')])],
  ].map(([payload, encoded]) => [typeof payload === 'string' ? hex(payload) : payload, typeof encoded === 'string' ? hex(encoded) : encoded]);
  test('encode and decode, with and without the zero', () => {
    for (const [payload, encoded] of cases) {
      assert.equal(show(framing.cobs.encode(payload)), show(encoded), show(payload));
      assert.equal(show(framing.cobs.decode(encoded)), show(payload), show(encoded));
      assert.equal(show(framing.cobs.decode(encoded.subarray(0, -1))), show(payload), show(encoded));
    }
  });
  test('decoders: every example in one stream, a lone zero making no frame; a block of 254 may be followed by an empty one', async () => {
    await assertFrames(framing.cobs, undefined, Buffer.concat([hex('00'), ...cases.map(([, encoded]) => encoded), hex('00')]),
      cases.map(([payload]) => show(payload)));
    assert.equal(show(framing.cobs.decode(Buffer.concat([hex('ff'), run(0x01, 0xfe), hex('01 00')]))), show(run(0x01, 0xfe)));
  });
  test('a block that the zero cuts short is an invalid frame', async () => {
    assert.throws(() => framing.cobs.decode(hex('03 11 00')), { code: 'ERR_FRAME_INVALID' });
    await assert.rejects(throughTransform(framing.cobs.decoder(), hex('02 11 00 03 11 00 02 22 00')),
      (error) => error.code === 'ERR_FRAME_INVALID' && assert.deepEqual(error.frames, ['11']) === undefined);
  });
});

describe('lengthPrefixed', () => {
  // [options, payload, encoding]
  const cases = [
    [{}, '61 62 63', '00 03 61 62 63'],
    [{}, '', '00 00'],
    [{ bytes: 1 }, '61', '01 61'],
    [{ bytes: 2, littleEndian: true }, '61 62', '02 00 61 62'],
    [{ bytes: 4 }, '61', '00 00 00 01 61'],
    [{ bytes: 4, littleEndian: true }, '61', '01 00 00 00 61'],
    // A length that counts its own two bytes, and one that leaves out a 2-byte checksum.
    [{ adjust: -2 }, '61 62', '00 04 61 62'],
    [{ bytes: 1, adjust: 2 }, '61 62 63', '01 61 62 63'],
  ];
  test('encode and decode by the header size, byte order and adjust', async () => {
    for (const [options, payload, encoded] of cases) {
      assert.equal(show(framing.lengthPrefixed.encode(hex(payload), options)), show(hex(encoded)), JSON.stringify([options, payload]));
      assert.equal(show(framing.lengthPrefixed.decode(hex(encoded), options)), show(hex(payload)), JSON.stringify([options, encoded]));
      await assertFrames(framing.lengthPrefixed, options, Buffer.concat([hex(encoded), hex(encoded)]), [payload, payload].map((p) => p.replace(/ /g, '')));
    }
  });
  test('what the header cannot say, and a header that says less than nothing', async () => {
    assert.throws(() => framing.lengthPrefixed.encode(Buffer.alloc(256), { bytes: 1 }), { code: 'ERR_FRAME_TOO_LONG' });
    assert.throws(() => framing.lengthPrefixed.encode(Buffer.alloc(1), { adjust: 2 }), { code: 'ERR_FRAME_INVALID' });
    assert.throws(() => framing.lengthPrefixed.decode(hex('00 05 61')), { code: 'ERR_FRAME_INVALID' });
    await assert.rejects(throughStream(framing.lengthPrefixed.decoderStream({ adjust: -2 }), hex('00 03 61 00 01')),
      (error) => error.code === 'ERR_FRAME_INVALID' && assert.deepEqual(error.frames, ['61']) === undefined);
  });
});

describe('lines, delimited, fixedLength, regex', () => {
  // [codec, options, input, frames]
  const cases = [
    ['lines', undefined, 'one\ntwo\n\nlast', ['one', 'two', '', 'last']],
    ['lines', { delimiter: '\r\n' }, 'OK\r\nvalue\r\r\n\r\n', ['OK', 'value\r', '']],
    ['lines', { delimiter: '\r\n', includeDelimiter: true }, 'OK\r\nERROR\r\n', ['OK\r\n', 'ERROR\r\n']],
    ['lines', undefined, 'caf\u00e9 \u20ac\n', ['caf\u00e9 \u20ac']],
    ['lines', { encoding: 'latin1' }, 'caf\u00e9\n', ['caf\u00c3\u00a9']],
    ['delimited', { delimiter: Buffer.from([0xfe, 0xff]) }, hex('01 fe 02 fe ff fe fe ff ff fe'), ['01fe02', 'fe', 'fffe']],
    ['delimited', { delimiter: '|', includeDelimiter: true }, 'a||b|', ['617c', '7c', '627c']],
    ['fixedLength', { length: 3 }, 'abcdefgh', ['616263', '646566']],
    ['regex', { pattern: /\r?\n/ }, 'one\r\ntwo\nthree\r', ['6f6e65', '74776f', '74687265650d']],
    ['regex', { pattern: /[\x02\x03]/ }, hex('02 41 03 02 42 03'), ['', '41', '', '42']],
    ['regex', { pattern: /END\d/ }, 'aEND1bEND2END', ['61', '62', '454e44']],
  ];
  test('the frames of each, whatever the pieces; the end of input ends the last frame where a delimiter would', async () => {
    for (const [name, options, input, frames] of cases) {
      await assertFrames(framing[name], options, Buffer.from(input), frames, `${name} ${JSON.stringify(options)}`);
    }
  });
  test('lines encode and decode', () => {
    assert.equal(show(framing.lines.encode('AT', { delimiter: '\r\n' })), '41540d0a');
    assert.equal(framing.lines.decode(Buffer.from('OK\r\n'), { delimiter: '\r\n' }), 'OK');
    assert.equal(framing.lines.decode(Buffer.from('OK')), 'OK');
    assert.throws(() => framing.lines.decode(Buffer.from('a\nb')), { code: 'ERR_FRAME_INVALID' });
  });
});

test('idleGap: a frame ends when no byte has come for idle milliseconds', async () => {
  for (const make of [(o) => framing.idleGap.decoder(o), (o) => framing.idleGap.decoderStream(o)]) {
    const decoder = make({ idle: 30 });
    const node = typeof decoder.write === 'function';
    const writer = node ? decoder : decoder.writable.getWriter();
    const frames = node ? decoder[Symbol.asyncIterator]() : decoder.readable.getReader();
    const next = async () => {
      const { value } = await (node ? frames.next() : frames.read());
      return show(value);
    };
    // Two pieces in one turn are one frame; the next frame comes after the silence.
    writer.write(Buffer.from('ab'));
    writer.write(Buffer.from('c'));
    assert.equal(await next(), '616263');
    writer.write(Buffer.from('d'));
    assert.equal(await next(), '64');
    writer.write(Buffer.from('tail'));
    if (node) writer.end();
    else writer.close();
    assert.equal(await next(), '7461696c');
  }
});

test('every decoder ends its stream forms with ERR_FRAME_TOO_LONG past maxLength, after the frames before', async () => {
  // [codec, options, input, the frames before]: a frame of 4 bytes fits, the next one of 5 does not.
  const cases = [
    ['lines', { maxLength: 4 }, 'abcd\nabcde\nok\n', ['abcd']],
    ['lines', { maxLength: 4, delimiter: '\r\n' }, 'abcd\r\nabcde', ['abcd']],
    ['delimited', { maxLength: 4, delimiter: '|' }, 'abcd|abcdef|', ['61626364']],
    ['regex', { maxLength: 4, pattern: /;/ }, 'abcd;abcde', ['61626364']],
    ['slip', { maxLength: 4 }, hex('c0 61 62 63 64 c0 61 62 63 64 65 c0'), ['61626364']],
    ['slip', { maxLength: 4 }, hex('61 62 63 db dc c0 61 db dd 62 63 64 c0'), ['616263c0']],
    ['cobs', { maxLength: 4 }, hex('05 61 62 63 64 00 06 61 62 63 64 65 00'), ['61626364']],
    ['cobs', { maxLength: 4 }, hex('02 61 01 02 62 00 02 61 01 01 01 02 62 00'), ['61000062']],
    ['lengthPrefixed', { maxLength: 4 }, hex('00 04 61 62 63 64 00 05'), ['61626364']],
    ['idleGap', { maxLength: 4, idle: 1000 }, 'abcde', []],
  ];
  for (const [name, options, input, before] of cases) {
    const bytes = Buffer.from(input);
    for (const size of [bytes.length, 1]) {
      for (const [form, through] of [['decoder', throughTransform], ['decoderStream', throughStream]]) {
        const what = `${name} ${form} ${show(bytes)} in pieces of ${size}`;
        const error = await through(framing[name][form](options), bytes, size).then(() => assert.fail(`${what}: no error`), (e) => e);
        assert.equal(error.code, 'ERR_FRAME_TOO_LONG', `${what}: ${error.stack}`);
        assert.equal(error.message, `${name} frame longer than 4 bytes (maxLength)`);
        assert.deepEqual(error.frames, before, what);
      }
    }
  }
});

test('wrong options are TypeErrors with a code, naming the option', () => {
  const cases = [
    [() => framing.lines.decoder({ delimiter: '' }), /^"delimiter" of lines\.decoder must be a non-empty string or Uint8Array$/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.lines.decoder({ encoding: 'klingon' }), /^"encoding" of lines\.decoder must be an encoding of Buffer/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.delimited.decoderStream(), /^"delimiter" of delimited\.decoderStream must be/, 'ERR_INVALID_ARG_TYPE'],
    [() => framing.fixedLength.decoder({ length: 0 }), /^"length" of fixedLength\.decoder must be an integer from 1/, 'ERR_OUT_OF_RANGE'],
    [() => framing.fixedLength.decoder({ length: 10, maxLength: 4 }), /^"length" of fixedLength\.decoder must be at most maxLength \(4\), not 10$/, 'ERR_OUT_OF_RANGE'],
    [() => framing.idleGap.decoder({}), /^"idle" of idleGap\.decoder must be an integer from 1 to 2147483647, not undefined$/, 'ERR_INVALID_ARG_TYPE'],
    [() => framing.lengthPrefixed.decoder({ bytes: 3 }), /^"bytes" of lengthPrefixed\.decoder must be 1, 2 or 4, not 3$/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.lengthPrefixed.encoder({ maxLength: 4 }), /^Unknown option "maxLength" of lengthPrefixed\.encoder/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.regex.decoder({ pattern: '\n' }), /^"pattern" of regex\.decoder must be a RegExp$/, 'ERR_INVALID_ARG_TYPE'],
    [() => framing.regex.decoder({ pattern: /x*/ }), /^"pattern" of regex\.decoder must not match an empty text/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.slip.decoder({ maxLength: 0 }), /^"maxLength" of slip\.decoder must be an integer from 1/, 'ERR_OUT_OF_RANGE'],
    [() => framing.cobs.decoder({ max: 4 }), /^Unknown option "max" of cobs\.decoder: the options are maxLength$/, 'ERR_INVALID_ARG_VALUE'],
    [() => framing.cobs.decoder(7), /^The options of cobs\.decoder must be an object, not 7$/, 'ERR_INVALID_ARG_TYPE'],
    [() => framing.slip.encode(42), /^slip\.encode takes a frame as a Uint8Array or a string, not 42$/, 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [make, message, code] of cases) {
    assert.throws(make, (error) => error instanceof TypeError && error.code === code && message.test(error.message), String(make));
  }
});

test('the encoders as streams: one whole frame out for each frame in, empty ones too', async () => {
  const frames = [Buffer.from('a'), Buffer.alloc(0), Buffer.from([0, 0xc0])];
  for (const name of ['slip', 'cobs', 'lengthPrefixed', 'lines']) {
    const codec = framing[name];
    const input = name === 'lines' ? ['a', '', 'b'] : frames;
    const expected = Buffer.concat(input.map((frame) => codec.encode(frame)));
    const node = [];
    for await (const chunk of Readable.from(input).pipe(codec.encoder())) node.push(chunk);
    assert.equal(show(Buffer.concat(node)), show(expected), `${name} encoder`);
    const web = [];
    for await (const chunk of ReadableStream.from(input).pipeThrough(codec.encoderStream())) web.push(chunk);
    assert.equal(show(Buffer.concat(web)), show(expected), `${name} encoderStream`);
  }
});
