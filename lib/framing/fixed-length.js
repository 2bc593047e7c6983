'use strict';
// Frames of `length` bytes each.

const { makeCodec } = require('./codec');
const { argumentError, checkInteger, checkMaxLength, checkOptions } = require('./errors');

class FixedLengthCore {
  constructor(length) {
    this.name = 'fixedLength';
    this.length = length;
    this.frameOf = (bytes) => bytes;
    this.reset(false);
  }

  reset(skip) {
    this.skip = skip;
    this.pieces = [];
    this.held = 0;
    this.frame = undefined;
    this.error = null;
  }

  push(chunk, start) {
    const end = Math.min(chunk.length, start + this.length - this.held);
    this.pieces.push(chunk.subarray(start, end));
    this.held += end - start;
    if (this.held < this.length) return -1;
    const frame = Buffer.concat(this.pieces, this.length);
    this.reset(false);
    this.frame = frame;
    return end;
  }

  // An unfinished frame is no frame.
  end() {
    return undefined;
  }
}

module.exports = makeCodec({
  name: 'fixedLength',
  createCore(options, what) {
    const { length, maxLength } = checkOptions(what, options, ['length', 'maxLength']);
    const max = checkMaxLength(what, maxLength);
    checkInteger(what, 'length', length, 1);
    if (length > max) throw argumentError('ERR_OUT_OF_RANGE', `"length" of ${what} must be at most maxLength (${max}), not ${length}`);
    return new FixedLengthCore(length);
  },
});
