'use strict';
// The pace of the in-memory pair's line with `pace: true`: a byte takes as long to reach the other
// end as on a serial line at the writer's settings (a start bit, the data bits, a parity bit unless
// there is none, and the stop bits), so 2,000 bytes at 9600 8N1 take about 2.08 s. And the
// settings that the system under the program refuses are refused here too (1.5 stop bits on
// Linux), so that code tested on the pair does not fail on the port.

const { codedError } = require('./errors');

const bitsPerCharacter = ({ dataBits, parity, stopBits }) => 1 + dataBits + (parity === 'none' ? 0 : 1) + stopBits;

// The Error of a setting the system refuses, as its open or update (`label`) gives it; null for
// settings it takes.
function refusedSetting(label, { stopBits }, platform = process.platform) {
  if (stopBits === 1.5 && platform !== 'win32') return codedError(`${label}: 1.5 stop bits do not exist on Linux`, 'EINVAL');
  return null;
}

// The line of one end: how many bytes may have reached the other end by now. The line is busy
// from the moment it has bytes to send; once it runs dry, or waits for room at the other end, it
// starts again from the next send.
class LinePace {
  constructor(settings) {
    this.settings = { ...settings };
    this.start = null;
    this.sent = 0;
    this.timer = null;
  }

  // Milliseconds a byte takes on the line.
  byteTime() {
    return (1000 * bitsPerCharacter(this.settings)) / this.settings.baudRate;
  }

  // The bytes that may go now.
  allowance() {
    const now = performance.now();
    if (this.start === null) {
      // A byte written to an idle line arrives once its last bit has.
      this.start = now;
      this.sent = 0;
    }
    return Math.max(0, Math.floor((now - this.start) / this.byteTime()) - this.sent);
  }

  took(count) {
    this.sent += count;
  }

  // Calls `send` once the next byte has crossed the line.
  wake(send) {
    if (this.timer) return;
    const due = this.start + (this.sent + 1) * this.byteTime() - performance.now();
    this.timer = setTimeout(() => {
      this.timer = null;
      send();
    }, Math.max(0, due));
  }

  // New settings: the bytes from now on cross at their pace (an update comes between writes).
  change(settings) {
    Object.assign(this.settings, settings);
    this.idle();
  }

  // Nothing left to send (or room to wait for): the next bytes start the line again.
  idle() {
    clearTimeout(this.timer);
    this.timer = null;
    this.start = null;
  }
}

module.exports = { LinePace, refusedSetting };
