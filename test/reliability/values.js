'use strict';
// Random and adversarial JavaScript values for the fuzz harness: every type,
// odd numbers, Buffers and views at offsets into larger memory, options
// objects with throwing getters, Proxies and inherited keys.
//
// A getter, trap or conversion that the harness plants throws a Planted
// error, so that the harness can tell an exception it caused from one the
// module made up.

class Planted extends Error {}

const OPTION_KEYS = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon', 'xoff', 'xany',
  'hupcl', 'lock', 'brk', 'rts', 'cts', 'dtr', 'dsr', 'lowLatency'];

const NUMBERS = [0, -0, 1, -1, 1.5, -2.7, 8, 9600, 115200, 0.1, NaN, Infinity, -Infinity, 2 ** 31, -(2 ** 31),
  2 ** 32, 2 ** 32 + 9600, 2 ** 53, -(2 ** 53), 2 ** 64, 1e300, -1e300, Number.MIN_VALUE, Number.EPSILON, 1.4, 1.45,
  1.6, 2, 3, 5, 7, 255, 256, 65536, 4294967295];

const STRINGS = ['', '0', '9600', '115200', 'abc', 'none', 'EVEN', 'o', 'mark', 's', 'space ', 'enable', 'TOGGLE',
  'handshake', 'rts', '1.5', '2', 'NaN', '\0', 'a\0b', '\u00e9\u4e2d\ud83d\ude00', '\ud800', 'COM', 'COM0', 'COM99',
  '\\\\.\\COM5', 'COM5\0junk', ' COM5', 'LPT1'];

function longString(rng) {
  return rng.pick(['x', '\u00e9', '\ud83d\ude00', 'C']).repeat(rng.pick([99, 100, 1023, 1024, 1100, 5000]));
}

// A Uint8Array-like view of size n, sometimes at an offset into a larger
// ArrayBuffer; the harness checks the memory around it afterwards.
function byteView(rng, n) {
  const before = rng.chance(0.4) ? 1 + rng.below(24) : 0;
  const after = rng.chance(0.4) ? 1 + rng.below(24) : 0;
  const kind = rng.below(10);
  if (kind === 0) {
    const memory = new SharedArrayBuffer(before + n + after);
    return new Uint8Array(memory, before, n);
  }
  if (kind === 1 && n % 8 === 0) {
    const memory = new ArrayBuffer(before * 8 + n + after);
    return new Float64Array(memory, before * 8, n / 8);
  }
  if (kind === 2) {
    const memory = new ArrayBuffer(before + n + after);
    return new DataView(memory, before, n);
  }
  if (kind === 3) {
    const memory = new ArrayBuffer(before + n + after, { maxByteLength: before + n + after + 64 });
    return new Uint8Array(memory, before, n);
  }
  if (kind === 4 && before === 0 && after === 0) return Buffer.alloc(n);
  // Small ones share Node's pool slab. Filled, since nothing here may depend
  // on memory nobody wrote (valgrind would rightly report the harness).
  if (kind === 5) return Buffer.allocUnsafe(n).fill(0x3c);
  const memory = new ArrayBuffer(before + n + after);
  return Buffer.from(memory, before, n);
}

function detachedView() {
  const memory = new ArrayBuffer(16);
  const view = new Uint8Array(memory, 4, 8);
  structuredClone(memory, { transfer: [memory] });
  return view;  // length 0 now
}

function bufferSize(rng) {
  return rng.pick([0, 0, 1, 1, 2, 3, 8, 16, 16, 64, 100, 257, 4096]);
}

class Values {
  constructor(rng) {
    this.rng = rng;
  }

  number() {
    const { rng } = this;
    return rng.chance(0.7) ? rng.pick(NUMBERS) : rng.int32() / rng.pick([1, 1, 7, 0.001]);
  }

  string() {
    const { rng } = this;
    return rng.chance(0.9) ? rng.pick(STRINGS) : longString(rng);
  }

  buffer() {
    const { rng } = this;
    return rng.chance(0.05) ? detachedView() : byteView(rng, bufferSize(rng));
  }

  // An object whose conversion to a primitive runs code of the harness.
  convertible() {
    const { rng } = this;
    const roll = rng.below(4);
    if (roll === 0) return { valueOf() { throw new Planted('valueOf'); } };
    if (roll === 1) return { toString() { throw new Planted('toString'); }, valueOf: () => ({}) };
    if (roll === 2) return { [Symbol.toPrimitive]: () => this.primitive() };
    return { valueOf: () => this.number(), toString: () => this.string() };
  }

  primitive() {
    const { rng } = this;
    return rng.pick([
      () => undefined, () => null, () => true, () => false, () => this.number(), () => this.string(),
      () => Symbol('s'), () => rng.pick([0n, 5n, -1n, 2n ** 64n]),
    ])();
  }

  // Any value at all.
  any() {
    const { rng } = this;
    return rng.pick([
      () => this.primitive(), () => this.primitive(), () => this.buffer(), () => this.options(),
      () => this.convertible(), () => [], () => [1, 2, 3], () => new Date(0), () => /re/,
      () => new Map(), () => function plain() {}, () => class Klass {}, () => new ArrayBuffer(4),
      () => Object.create(null), () => new Proxy({}, {}),
    ])();
  }

  // A value for an option key: mostly plausible, sometimes anything.
  optionValue() {
    const { rng } = this;
    return rng.chance(0.7) ? rng.pick([() => this.number(), () => this.string(), () => rng.chance(0.5)])()
      : rng.pick([() => this.any(), () => this.convertible(), () => Symbol('o')])();
  }

  someKeys() {
    const { rng } = this;
    return OPTION_KEYS.filter(() => rng.chance(0.35));
  }

  // An options object of one of many shapes.
  options() {
    const { rng } = this;
    const keys = this.someKeys();
    const plain = {};
    for (const key of keys) plain[key] = this.optionValue();
    const shape = rng.below(10);
    if (shape === 0) {
      // A getter that throws on one key, the rest plain.
      const trap = rng.pick(OPTION_KEYS);
      Object.defineProperty(plain, trap, { get() { throw new Planted(`get ${trap}`); }, enumerable: true });
      return plain;
    }
    if (shape === 1) {
      // Inherited keys, two levels deep.
      return Object.create(Object.create(plain, { extra: { value: 1 } }));
    }
    if (shape === 2) {
      // A Proxy: answers or throws per trap.
      const throwing = rng.pick(['get', 'has', 'none', 'none']);
      return new Proxy(plain, {
        get: (target, key) => {
          if (throwing === 'get' && rng.chance(0.5)) throw new Planted('proxy get');
          return typeof key === 'string' && rng.chance(0.3) ? this.optionValue() : target[key];
        },
        has: (target, key) => {
          if (throwing === 'has') throw new Planted('proxy has');
          return key in target || rng.chance(0.5);
        },
      });
    }
    if (shape === 3) {
      const { proxy, revoke } = Proxy.revocable(plain, {});
      if (rng.chance(0.5)) revoke();
      return proxy;
    }
    if (shape === 4) return Object.assign(() => {}, plain);
    if (shape === 5) return Object.assign(this.buffer(), plain);
    if (shape === 6) return Object.freeze(plain);
    if (shape === 7) return Object.assign(Object.create(null), plain);
    return plain;
  }
}

module.exports = { Values, Planted, OPTION_KEYS };
