'use strict';
// What `corvane monitor` shows of the bytes it receives, and what it logs of both directions.
//
// The view: the bytes as they are, or with --hex (or Ctrl-T h) as lines of up to 16 bytes in hex
// with their printable characters beside; with --timestamps, each line begins with the local time
// ("[12:00:00.123] "). The log (--log FILE): one line per chunk, "<ISO time> < hex" for what came
// from the device and "> hex" for what went to it.

const BYTES_PER_LINE = 16;

const pad = (n, width = 2) => String(n).padStart(width, '0');
const clock = (date) => `[${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}] `;
const hexOf = (bytes) => Array.from(bytes, (byte) => pad(byte.toString(16))).join(' ');
const printable = (bytes) => Array.from(bytes, (byte) => (byte >= 0x20 && byte < 0x7f ? String.fromCharCode(byte) : '.')).join('');

class ReceivedView {
  constructor({ hex = false, timestamps = false, now = () => new Date() } = {}) {
    this.hex = hex;
    this.timestamps = timestamps;
    this.now = now;
    // Whether the next byte shown in text starts a line.
    this.lineStart = true;
  }

  // What to write for a chunk received.
  show(chunk) {
    if (this.hex) return this.hexLines(chunk);
    if (!this.timestamps) {
      if (chunk.length > 0) this.lineStart = chunk[chunk.length - 1] === 0x0a;
      return chunk;
    }
    const stamp = Buffer.from(clock(this.now()));
    const parts = [];
    let from = 0;
    while (from < chunk.length) {
      if (this.lineStart) parts.push(stamp);
      const newline = chunk.indexOf(0x0a, from);
      const end = newline < 0 ? chunk.length : newline + 1;
      parts.push(chunk.subarray(from, end));
      this.lineStart = newline >= 0;
      from = end;
    }
    return Buffer.concat(parts);
  }

  hexLines(chunk) {
    const stamp = this.timestamps ? clock(this.now()) : '';
    // A line of text that the hex view interrupts ends first.
    let text = this.lineStart ? '' : '\n';
    this.lineStart = true;
    for (let at = 0; at < chunk.length; at += BYTES_PER_LINE) {
      const line = chunk.subarray(at, at + BYTES_PER_LINE);
      text += `${stamp}${hexOf(line).padEnd(3 * BYTES_PER_LINE - 1)}  ${printable(line)}\n`;
    }
    return text;
  }
}

// The log's line for a chunk: '<' received, '>' sent.
const logLine = (direction, chunk, date = new Date()) => `${date.toISOString()} ${direction} ${hexOf(chunk)}\n`;

module.exports = { ReceivedView, logLine };
