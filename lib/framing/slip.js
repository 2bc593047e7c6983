'use strict';
// SLIP (RFC 1055): a frame ends with END (0xC0); an END or ESC (0xDB) inside it is sent as ESC
// ESC_END (0xDB 0xDC) or ESC ESC_ESC (0xDB 0xDD). encode also begins each frame with END, as the
// RFC's own sender does, so that the receiver drops what line noise left before it; decoders take
// frames with the leading END or without. As the RFC's receiver does, back-to-back ENDs make no
// empty frame, and ESC followed by any other byte gives that byte.

const { endingWith, makeCodec } = require('./codec');
const { FrameBytes } = require('./frame-bytes');
const { bytesOf, checkMaxLength, checkOptions, tooLong } = require('./errors');

const END = 0xc0;
const ESC = 0xdb;
const ESC_END = 0xdc;
const ESC_ESC = 0xdd;

class SlipCore {
  constructor(maxLength) {
    this.name = 'slip';
    this.bytes = new FrameBytes(maxLength);
    this.maxLength = maxLength;
    this.frameOf = (bytes) => bytes;
    this.reset(false);
  }

  reset(skip) {
    this.skip = skip;
    this.escaped = false;
    this.bytes.clear();
    this.frame = undefined;
    this.error = null;
  }

  get held() {
    return this.bytes.length;
  }

  push(chunk, start) {
    for (let at = start; at < chunk.length; at++) {
      let byte = chunk[at];
      if (this.escaped) {
        this.escaped = false;
        if (byte === ESC_END) byte = END;
        else if (byte === ESC_ESC) byte = ESC;
      } else if (byte === ESC) {
        this.escaped = true;
        continue;
      } else if (byte === END) {
        if (this.skip || this.bytes.length === 0) {
          this.skip = false;
          continue;
        }
        this.frame = this.bytes.take();
        this.error = null;
        return at + 1;
      }
      if (this.skip || this.bytes.add(byte)) continue;
      // Too long: the rest of it goes, up to its END.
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

module.exports = makeCodec({
  name: 'slip',
  createCore(options, what) {
    const { maxLength } = checkOptions(what, options, ['maxLength']);
    return new SlipCore(checkMaxLength(what, maxLength));
  },
  encoding(options, what) {
    checkOptions(what, options, []);
    return (frame) => {
      const payload = bytesOf(what, frame);
      const out = Buffer.allocUnsafe(2 * payload.length + 2);
      let length = 0;
      out[length++] = END;
      for (const byte of payload) {
        if (byte === END) {
          out[length++] = ESC;
          out[length++] = ESC_END;
        } else if (byte === ESC) {
          out[length++] = ESC;
          out[length++] = ESC_ESC;
        } else {
          out[length++] = byte;
        }
      }
      out[length++] = END;
      return Buffer.from(out.subarray(0, length));
    };
  },
  // decode takes one frame with its END or without.
  terminate: (bytes) => endingWith(bytes, Buffer.from([END])),
});
