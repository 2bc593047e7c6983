'use strict';
// The fuzz harness: random and adversarial calls of the fourteen functions.
//
// Each call must either throw at once (a TypeError or RangeError of the
// module, or the exception that a planted getter, trap or conversion threw)
// or call back exactly once, later, with the callback shape of its function;
// the memory around every Buffer must stay as it was, a Buffer being written
// from must not change, and every Buffer must be collectable afterwards. The harness keeps ports of its own open (and
// closes and reopens them, also while transfers run on them), so that many
// calls reach real devices; every other fd is chosen by FdPool so that it
// acts on no handle the process uses. Natively it also plants faults in the
// simulated platform's operations, so that the rare failure paths run.
//
// runFuzz(options) resolves with the figures (its own opens and closes of the
// ports count among the calls); a failure to keep the contract is listed in
// figures.faultList, never thrown. The seed fixes every value and choice; which
// own port is open at a given call also depends on when callbacks come.
const { Ledger, shapeOf } = require('./ledger');
const { generator } = require('./random');
const { FdPool, handlesOf } = require('./fds');
const { Values, Planted } = require('./values');
const { trackModuleResources, activeModuleResources, HandOverTracker } = require('./resources');

// The messages each function may throw (its argument checks).
const CHECK_MESSAGES = {
  open: ['First argument must be a string', 'First argument must be a path without a zero character',
    'Second argument must be an object', 'Third argument must be a function'],
  update: ['First argument must be an int', 'Second argument must be an object',
    '"baudRate" must be set on options object', 'Third argument must be a function'],
  set: ['First argument must be an int', 'Second argument must be an object', 'Third argument must be a function'],
  write: ['First argument must be an int', 'Second argument must be a buffer', 'Third argument must be a function'],
  read: ['First argument must be a fd', 'Second argument must be a buffer', 'Third argument must be an int',
    'Fourth argument must be an int', "'bytesToRead' + 'offset' cannot be larger than the buffer's length",
    'Fifth argument must be a function'],
  list: ['First argument must be a function'],
  sendBreak: ['First argument must be an int', 'Second argument must be a number', 'Third argument must be a function'],
};
for (const name of ['get', 'getBaudRate', 'close', 'flush', 'drain', 'getQueued']) {
  CHECK_MESSAGES[name] = ['First argument must be an int', 'Second argument must be a function'];
}
CHECK_MESSAGES.waitLines = ['First argument must be an int', 'Second argument must be a function', 'Third argument must be a boolean'];
// The messages above that refuse a value of the right type (code ERR_INVALID_ARG_VALUE); the rest
// refuse a wrong type (ERR_INVALID_ARG_TYPE).
const VALUE_MESSAGES = ['First argument must be a path without a zero character', '"baudRate" must be set on options object',
  "'bytesToRead' + 'offset' cannot be larger than the buffer's length"];
// The RangeErrors (code ERR_OUT_OF_RANGE) of the numbers that must be within a range.
const RANGE_MESSAGES = {
  read: ["'offset' must be an integer from 0 to 2147483647", "'bytesToRead' must be a positive integer"],
  sendBreak: ["'milliseconds' must be an integer from 1 to 2147483647"],
};
// open's and update's integer options: the option, the range and the number given.
const OPTION_RANGE_MESSAGE = /^'(baudRate|dataBits)' must be an integer from 0 to 2147483647, not \S+$/;
// What JavaScript itself throws while converting a value the harness passed.
// V8's texts, then JavaScriptCore's (Bun).
const CONVERSION_ERRORS = new RegExp([/^Cannot convert|proxy that has been revoked|Cannot perform/,
  /^Proxy has already been revoked|^No default value$|^Conversion from 'BigInt' to 'number' is not allowed|^Underlying ArrayBuffer has been detached/]
  .map((part) => part.source).join('|'));

// Operations whose faults the module must survive. Closing operations are
// left out: a close that the platform fails leaks the object by definition.
const FAULT_OPS = ['CreateFileA', 'GetCommState', 'SetCommState', 'SetCommTimeouts', 'PurgeComm', 'FlushFileBuffers',
  'EscapeCommFunction', 'SetCommBreak', 'ClearCommBreak', 'GetCommMask', 'SetCommMask', 'GetCommModemStatus', 'WriteFileEx', 'ReadFileEx', 'ReadFile',
  'GetOverlappedResult', 'CreateThread', 'CreateEventA', 'WaitCommEvent', 'ClearCommError', 'WaitForSingleObject', 'CancelIoEx', 'LoadLibraryA',
  'GetProcAddress', 'GetModuleHandleA', 'SetupDiGetClassDevsA', 'SetupDiEnumDeviceInfo',
  'SetupDiGetDeviceInstanceIdW', 'SetupDiGetDeviceRegistryPropertyW', 'SetupDiOpenDevRegKey',
  'SetupDiGetDevicePropertyW', 'RegOpenKeyExW', 'RegQueryInfoKeyA', 'RegEnumKeyExW', 'RegQueryValueExW',
  'StringFromGUID2'];
const FAULT_CODES = [2, 5, 6, 21, 31, 87, 109, 995, 997, 1167, 0x80070005];
// A close whose thread could not be started (a planted CreateThread fault on
// Windows) has closed nothing: the port is open, and still the harness's.
const keptOpen = (error) => Boolean(error) && error.syscall === 'CreateThread';

const ARITY = { set: 3, get: 2, getBaudRate: 2, open: 3, update: 3, close: 2, flush: 2, drain: 2, write: 3, read: 5,
  list: 1, sendBreak: 3, waitLines: 2, getQueued: 2 };
const CALLBACK_INDEX = { set: 2, get: 1, getBaudRate: 1, open: 2, update: 2, close: 1, flush: 1, drain: 1, write: 2,
  read: 4, list: 0, sendBreak: 2, waitLines: 1, getQueued: 1 };
const FUNCTIONS = Object.keys(ARITY);

function byteWindow(view) {
  if (view.buffer.detached || view.buffer.byteLength === 0) return null;
  // Node's small Buffers (under half the pool's size: 4 KiB before Node.js 24,
  // 32 KiB since) share one pool slab with everything else; only their own
  // bytes can be compared afterwards.
  const pooled = Buffer.isBuffer(view) && view.buffer.byteLength === Buffer.poolSize
    && view.byteLength < Buffer.poolSize >>> 1;
  const memory = new Uint8Array(view.buffer);
  const start = pooled ? view.byteOffset : 0;
  const end = pooled ? view.byteOffset + view.byteLength : memory.length;
  return { memory, start, end, base: view.byteOffset, before: Buffer.from(memory.subarray(start, end)) };
}

// Bytes of window that differ from the snapshot outside [from, to) relative
// to the view's start.
function changedOutside(window, from, to) {
  const { memory, start, end, base, before } = window;
  // Memory that was detached meanwhile has nothing left to compare.
  if (memory.length < end) return null;
  const now = memory;
  for (let i = start; i < end; i++) {
    const inside = i >= base + from && i < base + to;
    if (!inside && now[i] !== before[i - start]) return i - base;
  }
  return null;
}

function isView(value) {
  return ArrayBuffer.isView(value);
}

class Fuzzer {
  constructor(o) {
    this.o = o;
    this.rng = generator(o.seed);
    this.values = new Values(this.rng);
    this.fds = new FdPool(this.rng, o.onWindows, o.onLinux);
    this.ledger = new Ledger();
    this.corvane = o.corvane;
    this.sim = o.sim;
    this.finishing = false;
    this.faultsPlanted = 0;
    this.plantedThrowsInCallbacks = 0;
    this.outcomes = new Map();  // "<function> ok|cancelled|error" -> callbacks
    this.buffers = new HandOverTracker();
    this.names = o.ports.flat();
  }

  fault(label, what) {
    this.ledger.fault(label, what);
  }

  // The harness's own ports: opened through the module like any other call.
  openOwn(name) {
    if (this.finishing) return;
    this.ledger.call(`open own ${name}`, (cb) => this.corvane.open(name, { baudRate: 115200, dataBits: 8 }, cb),
      shapeOf('open'), ([error, fd]) => {
        if (error) {
          // A planted fault may fail it; try again shortly.
          if (!this.finishing) setTimeout(() => this.openOwn(name), 1);
        } else if (this.finishing) {
          this.closeOwn(fd);
        } else {
          this.fds.add(fd, name);
        }
      });
  }

  closeOwn(fd) {
    const name = this.fds.live.get(fd);
    this.fds.closing(fd);
    this.ledger.call(`close own ${name}`, (cb) => this.corvane.close(fd, cb), shapeOf('close'), ([error]) => {
      if (keptOpen(error)) {
        this.fds.add(fd, name);
        return;
      }
      if (error) this.fault(`close own ${name}`, error.message);
      if (name) this.openOwn(name);
    });
  }

  // A callback of one of the forms a caller may pass.
  callbackForm(callback) {
    const { rng } = this;
    const roll = rng.below(20);
    if (roll === 0) return callback.bind(null);
    if (roll === 1) return new Proxy(callback, {});
    if (roll === 2) return async (...args) => callback(...args);
    if (roll === 3 && this.o.throwingCallbacks) {
      return (...args) => {
        callback(...args);
        this.plantedThrowsInCallbacks += 1;
        throw new Planted('callback');
      };
    }
    return callback;
  }

  argumentFor(name, index) {
    const { rng, values } = this;
    const plausible = rng.chance(0.75);
    const any = () => values.any();
    if (!plausible) return rng.chance(0.5) ? any() : values.primitive();
    if (name === 'open') {
      if (index === 0) return rng.chance(0.05) ? rng.pick(this.names) : values.string();
      return values.options();
    }
    if (name === 'read' || name === 'write') {
      if (index === 0) return this.fds.pick();
      if (index === 1) return values.buffer();
      return null;  // offset and count: see readCounts
    }
    if (index === 0) return this.fds.pick();
    // Short breaks: a long one holds the port's output until a close ends it.
    if (name === 'sendBreak') return 1 + rng.below(5);
    return values.options();
  }

  // offset and bytesToRead for a read into buffer: mostly within it.
  readCounts(buffer) {
    const { rng, values } = this;
    const length = isView(buffer) ? buffer.byteLength : 0;
    if (rng.chance(0.8) && length > 0) {
      const offset = rng.below(length);
      return [offset, 1 + rng.below(length - offset)];
    }
    const odd = () => rng.pick([() => values.number(), () => values.any(), () => length, () => length + 1,
      () => 2 ** 32 + 1, () => -1, () => 0, () => 0.5])();
    return [odd(), odd()];
  }

  plantFault() {
    const { rng, sim } = this;
    sim.fail(rng.pick(FAULT_OPS), rng.pick(FAULT_CODES), 1, rng.below(3));
    this.faultsPlanted += 1;
  }

  classifyThrow(name, error, args) {
    if (error instanceof Planted) return 'planted';
    if (!(error instanceof Error)) {
      this.fault(name, `threw a non-Error ${String(error)}`);
      return 'other';
    }
    if (error instanceof TypeError && CHECK_MESSAGES[name].includes(error.message)) {
      const code = VALUE_MESSAGES.includes(error.message) ? 'ERR_INVALID_ARG_VALUE' : 'ERR_INVALID_ARG_TYPE';
      if (error.code !== code) this.fault(name, `its TypeError "${error.message}" has the code ${error.code}, not ${code}`);
      return `TypeError ${error.message}`;
    }
    const rangeError = (label) => {
      if (error.code !== 'ERR_OUT_OF_RANGE') this.fault(name, `its RangeError "${error.message}" has the code ${error.code}`);
      return `RangeError ${label}`;
    };
    if (error instanceof RangeError && (RANGE_MESSAGES[name] || []).includes(error.message)) return rangeError(error.message);
    if ((name === 'open' || name === 'update') && error instanceof RangeError && OPTION_RANGE_MESSAGE.test(error.message)) {
      return rangeError(error.message.slice(0, error.message.indexOf(', not')));
    }
    if (error instanceof TypeError && CONVERSION_ERRORS.test(error.message)) return 'conversion';
    // A DataView passes the buffer test (napi_is_buffer takes any view), but
    // the wrapper's Buffer takes typed arrays only: its error, thrown at once.
    if ((name === 'read' || name === 'write') && args[1] instanceof DataView && error.message === 'Invalid argument') {
      return 'wrapper error for a DataView';
    }
    this.fault(name, `threw ${error.name}: ${error.message}`);
    return 'other';
  }

  // One random call.
  callOnce() {
    const { rng, corvane } = this;
    const name = rng.pick(FUNCTIONS);
    const arity = ARITY[name];
    const length = rng.chance(0.9) ? arity : rng.below(arity + 3);
    const args = [];
    for (let i = 0; i < length; i++) args.push(i === CALLBACK_INDEX[name] ? null : this.argumentFor(name, i));
    if (name === 'read' && length > 3) [args[2], args[3]] = this.readCounts(args[1]);

    const callbackIndex = CALLBACK_INDEX[name];
    const givesCallback = callbackIndex < length && rng.chance(0.97);
    if (callbackIndex < length && !givesCallback) args[callbackIndex] = this.values.primitive();

    // A close of an own port: it is not live from here on, unless the call throws.
    let closingOwn = null;
    if (name === 'close' && typeof args[0] === 'number') {
      const [handle] = handlesOf(args[0]);
      if (this.fds.live.has(handle)) closingOwn = handle;
    }
    const ownName = closingOwn !== null ? this.fds.live.get(closingOwn) : null;
    if (closingOwn !== null) this.fds.closing(closingOwn);

    // Snapshots of the memory the call may touch.
    const buffer = (name === 'read' || name === 'write') && isView(args[1]) ? args[1] : null;
    const window = buffer ? byteWindow(buffer) : null;
    const [offset, count] = name === 'read' ? [args[2], args[3]] : [0, 0];

    const receiver = rng.chance(0.05) ? this.values.any() : corvane;
    const fn = corvane[name];
    const outcome = this.ledger.call(name, (cb) => {
      if (givesCallback) args[callbackIndex] = this.callbackForm(cb);
      return fn.apply(receiver, args);
    }, shapeOf(name, typeof count === 'number' ? count : 0), (cbArgs) => {
      // A request ended by a flush or close on its port reached that port: it is counted apart.
      const error = cbArgs[0];
      const key = `${name} ${error === null ? 'ok' : error && error.code === 'ECANCELED' ? 'cancelled' : 'error'}`;
      this.outcomes.set(key, (this.outcomes.get(key) || 0) + 1);
      if (closingOwn !== null && keptOpen(cbArgs[0])) {
        this.fds.add(closingOwn, ownName);
      } else if (ownName) {
        this.openOwn(ownName);
      }
      if (name === 'open' && cbArgs[0] === null) this.adoptOpened(cbArgs[1], args[0]);
      if (window) this.checkMemory(name, window, cbArgs, offset, count);
    });

    if (outcome.threw !== undefined) {
      if (closingOwn !== null) this.fds.add(closingOwn, ownName);
      this.ledger.noteThrow(this.classifyThrow(name, outcome.threw, args));
      return;
    }
    if (!givesCallback) {
      this.fault(name, 'accepted a call without a callback');
      return;
    }
    if (buffer) this.buffers.handOver(buffer);
    const want = name === 'read' || name === 'write' ? null : undefined;
    if (outcome.returned !== want) this.fault(name, `returned ${String(outcome.returned)}`);
  }

  // A fuzz open that found a device: the port is the harness's to close.
  adoptOpened(fd, path) {
    if (this.finishing || !this.names.includes(path)) {
      this.ledger.call('close adopted', (cb) => this.corvane.close(fd, cb), shapeOf('close'), ([error]) => {
        if (keptOpen(error)) setTimeout(() => this.adoptOpened(fd, path), 1);
      });
      return;
    }
    this.fds.add(fd, null);
  }

  checkMemory(name, window, cbArgs, offset, count) {
    let at;
    if (name === 'write') {
      at = changedOutside(window, 0, 0);
    } else {
      // A failed read may have placed its first byte; a successful one no more than it reports.
      const to = cbArgs[0] === null ? offset + cbArgs[1] : offset + count;
      at = changedOutside(window, offset, to);
    }
    if (at !== null) this.fault(name, `changed the byte at ${at} relative to the Buffer`);
  }

  async run() {
    const { o, ledger, rng } = this;
    const tracker = trackModuleResources();
    const gc = o.gc || (() => {});
    gc();
    const before = { memory: process.memoryUsage(), counts: this.sim ? this.sim.counts() : null,
      active: activeModuleResources() };
    for (const name of this.names) this.openOwn(name);
    await ledger.settle(0, o.hangTimeoutMs);

    let hung = false;
    for (let i = 0; i < o.calls && !hung; i++) {
      if (this.sim && rng.chance(o.faultRate)) this.plantFault();
      this.callOnce();
      if (i % 64 === 63) {
        // Bytes arrive now and then, so that reads on the own ports end with data.
        if (this.sim) this.sim.feed(rng.pick(this.names), Buffer.alloc(1 + rng.below(64), 0x5a));
        await new Promise(setImmediate);
      }
      if (i % 512 === 511) {
        if (this.sim) this.sim.clearCalls();
        if (rng.chance(0.1)) gc();
        // Reads that wait for bytes end only by a close: recycle the ports.
        if (ledger.outstanding.size > o.maxOutstanding) for (const fd of [...this.fds.live.keys()]) this.closeOwn(fd);
        hung = !(await ledger.settle(o.maxOutstanding, o.hangTimeoutMs));
      }
      if (o.progress && i % 10000 === 9999) o.progress(i + 1, ledger.figures());
    }

    if (this.sim) this.sim.clearFaults();
    this.finishing = true;
    for (let round = 0; round < 10 && (this.fds.live.size > 0 || ledger.outstanding.size > 0); round++) {
      for (const fd of [...this.fds.live.keys()]) this.closeOwn(fd);
      await ledger.settle(0, o.hangTimeoutMs);
    }
    // A transfer's thread is joined and closed right after its callback has returned; the
    // Promises that the last callbacks settled run before that, so the count waits one turn.
    await new Promise(setImmediate);
    gc();
    const after = { memory: process.memoryUsage(), counts: this.sim ? this.sim.counts() : null,
      active: activeModuleResources(), alive: await tracker.settledAlive(),
      retainedBuffers: await this.buffers.retained(o.gc), buffers: this.buffers.handedOver };
    tracker.stop();
    return {
      seed: o.seed,
      ...ledger.figures(),
      hangingCalls: ledger.hangs().slice(0, 20),
      faultList: ledger.faults.slice(0, 20),
      thrown: Object.fromEntries([...ledger.thrownKinds].sort((a, b) => b[1] - a[1])),
      outcomes: Object.fromEntries([...this.outcomes].sort()),
      faultsPlanted: this.faultsPlanted,
      plantedThrowsInCallbacks: this.plantedThrowsInCallbacks,
      before,
      after,
    };
  }
}

// options: corvane, ports (pairs of names the harness may open), calls, seed,
// onWindows, sim (the simulated platform's control, natively), gc,
// throwingCallbacks (needs an uncaughtException handler that ignores Planted),
// faultRate, maxOutstanding, hangTimeoutMs, progress(calls, figures).
function runFuzz(options) {
  const o = { faultRate: 0.01, maxOutstanding: 200, hangTimeoutMs: 60000, throwingCallbacks: false, ...options };
  return new Fuzzer(o).run();
}

module.exports = { runFuzz, Planted };
