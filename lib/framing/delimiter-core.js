'use strict';
// The core of the framings that end each frame with a delimiter (lines, delimited): the frame is
// the bytes before the next delimiter. Each byte is searched once: a chunk in place, and a
// delimiter that began in the bytes held before it across the two.

const { tooLong } = require('./errors');

class DelimiterCore {
  // `delimiter` a non-empty Buffer; `frameOf(bytes)` makes the frame.
  constructor({ name, delimiter, includeDelimiter, maxLength, frameOf }) {
    this.name = name;
    this.delimiter = delimiter;
    this.includeDelimiter = includeDelimiter;
    this.maxLength = maxLength;
    this.frameOf = frameOf;
    this.reset(false);
  }

  reset(skip) {
    this.skip = skip;
    this.pieces = [];
    this.held = 0;
    // The last bytes held, fewer than the delimiter's length: where a delimiter may have begun.
    this.tail = Buffer.alloc(0);
    this.frame = undefined;
    this.error = null;
  }

  push(chunk, start) {
    for (;;) {
      const end = this.delimiterEnd(chunk, start);
      if (end < 0) {
        this.hold(chunk.subarray(start));
        // Bytes that cannot be part of the delimiter any more are the frame's.
        if (!this.skip && this.held - (this.delimiter.length - 1) > this.maxLength) return this.fail(chunk.length, this.tail);
        return -1;
      }
      const size = this.held + end - start - this.delimiter.length;
      if (this.skip) {
        this.reset(false);
        start = end;
        continue;
      }
      if (size > this.maxLength) return this.fail(end);
      const bytes = Buffer.concat([...this.pieces, chunk.subarray(start, end)]);
      this.reset(false);
      this.frame = this.frameOf(this.includeDelimiter ? bytes : bytes.subarray(0, size));
      return end;
    }
  }

  // The offset in `chunk` just past the first delimiter that ends in it from `start` on,
  // including one that began in the bytes held before; -1 when there is none.
  delimiterEnd(chunk, start) {
    const { delimiter, tail } = this;
    if (tail.length > 0) {
      const probe = Buffer.concat([tail, chunk.subarray(start, start + delimiter.length - 1)]);
      const at = probe.indexOf(delimiter);
      if (at >= 0 && at < tail.length) return start + at + delimiter.length - tail.length;
    }
    const at = chunk.indexOf(delimiter, start);
    return at < 0 ? -1 : at + delimiter.length;
  }

  // Keeps `bytes` for the frame (only the tail while the core drops a bad frame).
  hold(bytes) {
    const keep = this.delimiter.length - 1;
    if (keep > 0) {
      this.tail = bytes.length >= keep ? bytes.subarray(bytes.length - keep) : Buffer.concat([this.tail, bytes]).subarray(-keep);
    }
    this.held += bytes.length;
    if (!this.skip) this.pieces.push(bytes);
  }

  // A frame too long: the core drops the rest of it, up to its delimiter, which may have begun
  // in the tail.
  fail(offset, tail = Buffer.alloc(0)) {
    this.reset(true);
    this.tail = tail;
    this.error = tooLong(this.name, this.maxLength);
    return offset;
  }

  // The end of the input ends the last frame, as the end of a file ends its last line; bytes that
  // waited for a delimiter past maxLength are too long then (throws).
  end() {
    if (this.skip || this.held === 0) return undefined;
    if (this.held > this.maxLength) throw tooLong(this.name, this.maxLength);
    const frame = this.frameOf(Buffer.concat(this.pieces));
    this.reset(false);
    return frame;
  }
}

module.exports = { DelimiterCore };
