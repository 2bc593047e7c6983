'use strict';
// The decoded bytes of a frame that a byte-stuffing framing (SLIP, COBS) builds up, bounded by
// maxLength: it grows as the frame does, never past the bound.

class FrameBytes {
  constructor(maxLength) {
    this.maxLength = maxLength;
    this.buffer = Buffer.allocUnsafe(Math.min(maxLength, 256));
    this.length = 0;
  }

  // Adds `byte`; false when the frame would pass maxLength.
  add(byte) {
    if (this.length === this.buffer.length) {
      if (this.length === this.maxLength) return false;
      const larger = Buffer.allocUnsafe(Math.min(this.maxLength, this.length * 2));
      this.buffer.copy(larger, 0, 0, this.length);
      this.buffer = larger;
    }
    this.buffer[this.length++] = byte;
    return true;
  }

  // The frame, as a Buffer of its own; the builder starts again.
  take() {
    const frame = Buffer.from(this.buffer.subarray(0, this.length));
    this.length = 0;
    return frame;
  }

  clear() {
    this.length = 0;
  }
}

module.exports = { FrameBytes };
