'use strict';
// COBS, Consistent Overhead Byte Stuffing (Cheshire and Baker, 1999): a frame holds no zero byte
// and ends with one. Each block starts with a code byte N: N - 1 data bytes follow, and then a
// zero of the data, except after a block of code 0xFF (254 bytes without a zero) and after the
// last block. A lone zero (no block) makes no frame; a block cut short by the zero is an invalid
// frame.

const { endingWith, makeCodec } = require('./codec');
const { FrameBytes } = require('./frame-bytes');
const { bytesOf, checkMaxLength, checkOptions, frameError, tooLong } = require('./errors');

const FULL_BLOCK = 0xff;

class CobsCore {
  constructor(maxLength) {
    this.name = 'cobs';
    this.bytes = new FrameBytes(maxLength);
    this.maxLength = maxLength;
    this.frameOf = (bytes) => bytes;
    this.reset(false);
  }

  reset(skip) {
    this.skip = skip;
    // The data bytes still to come in the block, and whether a zero goes before the next block.
    this.remaining = 0;
    this.zeroBefore = false;
    this.held = 0;
    this.bytes.clear();
    this.frame = undefined;
    this.error = null;
  }

  push(chunk, start) {
    for (let at = start; at < chunk.length; at++) {
      const byte = chunk[at];
      if (byte === 0) {
        const { skip, held, remaining } = this;
        const frame = this.bytes.take();
        this.reset(false);
        if (skip || held === 0) continue;
        if (remaining > 0) this.error = frameError('ERR_FRAME_INVALID', `cobs: a block ends ${remaining} bytes short of its code`);
        else this.frame = frame;
        return at + 1;
      }
      if (this.skip) continue;
      this.held++;
      let added = true;
      if (this.remaining > 0) {
        added = this.bytes.add(byte);
        this.remaining--;
      } else {
        if (this.zeroBefore) added = this.bytes.add(0);
        this.remaining = byte - 1;
        this.zeroBefore = byte !== FULL_BLOCK;
      }
      if (added) continue;
      // Too long: the rest of it goes, up to its zero.
      this.reset(true);
      this.error = tooLong(this.name, this.maxLength);
      return at + 1;
    }
    return -1;
  }

  end() {
    return undefined;
  }
}

function encodeCobs(payload) {
  const out = Buffer.allocUnsafe(payload.length + Math.ceil(payload.length / 254) + 2);
  let codeAt = 0;
  let length = 1;
  let code = 1;
  for (let i = 0; i < payload.length; i++) {
    if (payload[i] === 0) {
      out[codeAt] = code;
      codeAt = length++;
      code = 1;
      continue;
    }
    out[length++] = payload[i];
    if (++code === FULL_BLOCK) {
      out[codeAt] = code;
      code = 0;
      // A new block only for bytes still to come.
      if (i + 1 < payload.length) {
        codeAt = length++;
        code = 1;
      }
    }
  }
  if (code !== 0) out[codeAt] = code;
  out[length++] = 0;
  return Buffer.from(out.subarray(0, length));
}

module.exports = makeCodec({
  name: 'cobs',
  createCore(options, what) {
    const { maxLength } = checkOptions(what, options, ['maxLength']);
    return new CobsCore(checkMaxLength(what, maxLength));
  },
  encoding(options, what) {
    checkOptions(what, options, []);
    return (frame) => encodeCobs(bytesOf(what, frame));
  },
  // decode takes one frame with its zero or without.
  terminate: (bytes) => endingWith(bytes, Buffer.alloc(1)),
});
