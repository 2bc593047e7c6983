'use strict';
// Frames that begin with their length: a header of `bytes` bytes (1, 2 or 4; big-endian unless
// `littleEndian`) whose value plus `adjust` is the number of bytes that follow it (adjust -2 for
// a 2-byte length that counts itself). The frame is what follows the header.

const { makeCodec } = require('./codec');
const { argumentError, bytesOf, checkBoolean, checkInteger, checkMaxLength, checkOptions, frameError, tooLong } = require('./errors');

const HEADER_SIZES = [1, 2, 4];

class LengthPrefixedCore {
  constructor({ bytes, littleEndian, adjust, maxLength }) {
    this.name = 'lengthPrefixed';
    this.header = Buffer.alloc(bytes);
    this.littleEndian = littleEndian;
    this.adjust = adjust;
    this.maxLength = maxLength;
    this.frameOf = (frame) => frame;
    this.reset(0);
  }

  // `skip`: the bytes of a frame too long that are still to come and to be dropped.
  reset(skip) {
    this.skip = skip;
    this.headerHeld = 0;
    this.length = -1;
    this.pieces = [];
    this.held = 0;
    this.frame = undefined;
    this.error = null;
  }

  push(chunk, start) {
    let at = start;
    if (this.skip > 0) {
      const dropped = Math.min(this.skip, chunk.length - at);
      this.skip -= dropped;
      at += dropped;
      if (this.skip > 0) return -1;
    }
    if (this.length < 0) {
      const count = Math.min(this.header.length - this.headerHeld, chunk.length - at);
      chunk.copy(this.header, this.headerHeld, at, at + count);
      this.headerHeld += count;
      this.held += count;
      at += count;
      if (this.headerHeld < this.header.length) return -1;
      const length = readHeader(this.header, this.littleEndian) + this.adjust;
      if (length < 0) return this.fail(0, at, frameError('ERR_FRAME_INVALID', `lengthPrefixed: a length of ${length} bytes`));
      if (length > this.maxLength) return this.fail(length, at, tooLong(this.name, this.maxLength));
      this.length = length;
    }
    const end = Math.min(chunk.length, at + this.length - (this.held - this.header.length));
    this.pieces.push(chunk.subarray(at, end));
    this.held += end - at;
    if (this.held - this.header.length < this.length) return -1;
    const frame = Buffer.concat(this.pieces, this.length);
    this.reset(0);
    this.frame = frame;
    return end;
  }

  // A bad header: the `skip` bytes it announces are dropped (none when it announces no length).
  fail(skip, offset, error) {
    this.reset(skip);
    this.error = error;
    return offset;
  }

  end() {
    return undefined;
  }
}

function readHeader(header, littleEndian) {
  if (header.length === 1) return header[0];
  if (header.length === 2) return littleEndian ? header.readUInt16LE(0) : header.readUInt16BE(0);
  return littleEndian ? header.readUInt32LE(0) : header.readUInt32BE(0);
}

function prefixOptions(options, what, keys) {
  const { bytes = 2, littleEndian = false, adjust = 0, maxLength } = checkOptions(what, options, keys);
  if (!HEADER_SIZES.includes(bytes)) throw argumentError('ERR_INVALID_ARG_VALUE', `"bytes" of ${what} must be 1, 2 or 4, not ${String(bytes)}`);
  return {
    bytes,
    littleEndian: checkBoolean(what, 'littleEndian', littleEndian),
    adjust: checkInteger(what, 'adjust', adjust, -0xffffffff, 0xffffffff),
    maxLength: checkMaxLength(what, maxLength),
  };
}

module.exports = makeCodec({
  name: 'lengthPrefixed',
  createCore: (options, what) => new LengthPrefixedCore(prefixOptions(options, what, ['bytes', 'littleEndian', 'adjust', 'maxLength'])),
  encoding(options, what) {
    const { bytes, littleEndian, adjust } = prefixOptions(options, what, ['bytes', 'littleEndian', 'adjust']);
    const largest = 2 ** (8 * bytes) - 1;
    return (frame) => {
      const payload = bytesOf(what, frame);
      const value = payload.length - adjust;
      if (value < 0 || value > largest) {
        throw frameError(value < 0 ? 'ERR_FRAME_INVALID' : 'ERR_FRAME_TOO_LONG',
          `${what}: a frame of ${payload.length} bytes needs a length of ${value}, outside 0 to ${largest}`);
      }
      const header = Buffer.alloc(bytes);
      if (bytes === 1) header[0] = value;
      else if (bytes === 2) header[littleEndian ? 'writeUInt16LE' : 'writeUInt16BE'](value);
      else header[littleEndian ? 'writeUInt32LE' : 'writeUInt32BE'](value);
      return Buffer.concat([header, payload]);
    };
  },
});
