'use strict';
// Frames ended by silence: a frame is the bytes that came until no byte has come for `idle`
// milliseconds, as Modbus RTU frames its messages (3.5 characters of silence; leave more for a
// USB adapter's latency timer and the timers' own grain).

const { makeCodec } = require('./codec');
const { checkInteger, checkMaxLength, checkOptions, tooLong } = require('./errors');

class IdleGapCore {
  constructor(idle, maxLength) {
    this.name = 'idleGap';
    this.idle = idle;
    this.maxLength = maxLength;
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

  // Bytes never end a frame here: the silence after them does.
  push(chunk, start) {
    if (this.skip) return -1;
    this.pieces.push(chunk.subarray(start));
    this.held += chunk.length - start;
    if (this.held <= this.maxLength) return -1;
    // Too long: the rest of it goes, up to the next silence.
    this.reset(true);
    this.error = tooLong(this.name, this.maxLength);
    return chunk.length;
  }

  silence() {
    if (this.skip || this.held === 0) {
      this.reset(false);
      return undefined;
    }
    return this.end();
  }

  // The end of the input is a silence too.
  end() {
    if (this.skip || this.held === 0) return undefined;
    const frame = Buffer.concat(this.pieces, this.held);
    this.reset(false);
    return frame;
  }
}

module.exports = makeCodec({
  name: 'idleGap',
  createCore(options, what) {
    const { idle, maxLength } = checkOptions(what, options, ['idle', 'maxLength']);
    return new IdleGapCore(checkInteger(what, 'idle', idle, 1, 2147483647), checkMaxLength(what, maxLength));
  },
});
