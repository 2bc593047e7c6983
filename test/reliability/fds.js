'use strict';
// Which fd values a harness may pass, so that it never acts on a handle that
// the process itself uses.
//
// An fd reaches Windows as a handle; only a number that open can have
// returned names one: an integer in the signed 32-bit range. Any other
// number (a fraction, one beyond that range, NaN) names no port, so it is
// always safe.
//
// Natively the module's Windows calls reach the simulated platform, whose
// handle table is not the process's: its handles are 0x100 + 4k, handed out
// in order and never reused. Any value that is not such a multiple of 4 is no
// handle there; a port the harness opened and closed stays a closed handle.
//
// Inside Wine (and on Windows) values that are not multiples of 4 are NOT
// safe: the object manager ignores the low two bits, so fd + 1 reaches the
// same object as fd (the Wine session shows it: close(fd + 1) closes the port).
// Handles that user mode can hold are below 2^26 (2^24 entries of 4); Wine
// also keeps "global" handles, obfuscated with 0x544a4def, which fall in
// 0x54000000-0x57ffffff; values at or above 0xffff0000 (sign-extended -1 to
// -65536) include the pseudo-handles of the process and thread, and
// 0x80000000-0x800000ff the predefined registry keys (HKEY_LOCAL_MACHINE is
// 0x80000002). So in Wine the safe values are 0 (never a handle),
// 0x04000000-0x53ffffff, 0x58000000-0x7fffffff and -0x7fffff00 to -65537.
// A closed fd of the harness is not safe either: Windows hands the value out
// again.

// The handles (as signed 32-bit numbers) that a number fd can name: itself or none.
function handlesOf(value) {
  return Number.isInteger(value) && value >= -(2 ** 31) && value < 2 ** 31 ? [value] : [];
}

const WINE_RANGES = [
  [0x04000000, 0x53ffffff],
  [0x58000000, 0x7fffffff],
  [-0x7fffff00, -0x10001],
];

// For the Linux module an fd is a file descriptor of the process, and Linux
// hands the lowest free number out again at once: a closed port's number, or
// any small one, may be the harness's own port by the time a call reaches
// the module (an open in flight has its number before its callback tells
// the harness). Safe are the standard streams, which never become ports,
// negative values, and values beyond any descriptor the process can have.
const LINUX_FIRST_UNUSED = 1 << 24;

class FdPool {
  // onWindows: the Wine rules above; onLinux: the Linux ones; else the
  // simulated platform's.
  constructor(rng, onWindows, onLinux = false) {
    this.rng = rng;
    this.onWindows = onWindows;
    this.onLinux = onLinux;
    this.live = new Map();  // fd -> port name, opened by the harness and not yet closed
    this.stale = [];        // closed by the harness: natively still safe
  }

  add(fd, name) {
    this.live.set(fd, name);
  }

  // Called when the harness issues a close: from then on the fd is not live.
  closing(fd) {
    this.live.delete(fd);
    if (!this.onWindows && !this.onLinux && this.stale.length < 64) this.stale.push(fd);
  }

  isOwn(handle) {
    if (this.live.has(handle)) return true;
    if (this.onWindows) return false;
    return this.stale.includes(handle);
  }

  safeHandle(handle) {
    if (this.isOwn(handle)) return true;
    if (this.onWindows) return handle === 0 || WINE_RANGES.some(([lo, hi]) => handle >= lo && handle <= hi);
    if (this.onLinux) return handle < 3 || handle >= LINUX_FIRST_UNUSED;
    return !(handle >= 0x100 && handle % 4 === 0);
  }

  isSafe(value) {
    return handlesOf(value).every((h) => this.safeHandle(h));
  }

  // A random safe number that is no handle at all.
  foreign() {
    const { rng } = this;
    if (this.onWindows) {
      const [lo, hi] = rng.pick(WINE_RANGES);
      return lo + rng.below(hi - lo + 1);
    }
    for (;;) {
      const v = rng.chance(0.5) ? rng.below(0x100) : rng.int32();
      if (this.isSafe(v)) return v;
    }
  }

  // An fd argument: an own live port (written several ways that convert to
  // it), a stale one, or a foreign value of an odd shape.
  pick() {
    const { rng } = this;
    const live = [...this.live.keys()];
    const roll = rng.next();
    let value;
    if (live.length > 0 && roll < 0.55) {
      const fd = rng.pick(live);
      value = rng.pick([fd, fd, fd, fd + 0.75, fd + 2 ** 32, fd - 2 ** 32]);
    } else if (this.stale.length > 0 && roll < 0.65) {
      value = rng.pick(this.stale);
    } else {
      value = rng.pick([
        () => this.foreign(),
        () => rng.pick([0, -0, NaN, Infinity, -Infinity, 1.5, -0.5, 2 ** 53, -(2 ** 53), 1e300, -1e300,
          2 ** 31, -(2 ** 31), 2 ** 32, 2 ** 63, Number.MIN_VALUE, 0x7fffffff, 1, 2, 3, -1, -2, -3]),
        () => this.foreign() + rng.pick([0.25, 0.999, -0.5]),
        () => this.foreign() + rng.pick([2 ** 32, -(2 ** 32), 2 ** 40]),
      ])();
    }
    return this.isSafe(value) ? value : this.foreign();
  }
}

module.exports = { FdPool, handlesOf };
