'use strict';
// Callback accounting for the reliability harnesses.
//
// Every call a harness makes goes through ledger.call(label, invoke, shape,
// onResult): invoke(callback) runs the module function with a callback that
// the ledger made. The ledger then knows, for each call, whether it threw,
// whether its callback came, how often, and whether it came too early (during
// the call) or after a throw; shape checks the callback's arguments. What is
// still outstanding when the harness gives up waiting is a hang.

const { countCalls } = require('../support/call-count');

class Ledger {
  constructor() {
    this.tried = 0;
    this.threw = 0;
    this.accepted = 0;
    this.callbacks = 0;
    this.doubles = 0;
    this.faults = [];          // { label, what }: every break of the contract
    this.thrownKinds = new Map();
    this.outstanding = new Map();  // id -> label, accepted calls still waiting
    this.nextId = 0;
    this.waiters = [];
  }

  // Runs invoke(callback); returns what the call returned, or the exception
  // it threw as { threw }. shape(args) checks the callback's arguments and
  // returns a fault text or null.
  call(label, invoke, shape = () => null, onResult = () => {}) {
    const id = this.nextId++;
    this.tried += 1;
    let state = 'calling';
    const counter = countCalls((count, args) => {
      if (count > 1) {
        this.doubles += 1;
        this.fault(label, `callback ${count} times`);
        return;
      }
      if (state === 'calling') this.fault(label, 'callback during the call');
      if (state === 'threw') this.fault(label, 'callback after a throw');
      this.callbacks += 1;
      this.outstanding.delete(id);
      const bad = shape(args);
      if (bad) this.fault(label, bad);
      onResult(args);
      this.wake();
    });
    let returned;
    try {
      returned = invoke(counter.callback);
    } catch (error) {
      state = 'threw';
      this.threw += 1;
      return { threw: error };
    }
    state = 'accepted';
    this.accepted += 1;
    if (counter.calls === 0) this.outstanding.set(id, label);
    return { returned };
  }

  noteThrow(kind) {
    this.thrownKinds.set(kind, (this.thrownKinds.get(kind) || 0) + 1);
  }

  fault(label, what) {
    this.faults.push({ label, what });
  }

  wake() {
    const ready = this.waiters.filter((w) => this.outstanding.size <= w.limit);
    this.waiters = this.waiters.filter((w) => this.outstanding.size > w.limit);
    for (const w of ready) w.resolve(true);
  }

  // Resolves true once at most limit calls are outstanding, or false after
  // timeoutMs (a hang: the caller reports what is still outstanding).
  settle(limit = 0, timeoutMs = 60000) {
    if (this.outstanding.size <= limit) return Promise.resolve(true);
    return new Promise((resolve) => {
      const waiter = { limit, resolve: (v) => { clearTimeout(timer); resolve(v); } };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolve(false);
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }

  hangs() {
    return [...this.outstanding.values()];
  }

  figures() {
    return {
      tried: this.tried,
      threw: this.threw,
      accepted: this.accepted,
      callbacks: this.callbacks,
      doubles: this.doubles,
      hangs: this.outstanding.size,
      faults: this.faults.length,
    };
  }
}

// The callback shapes of the module, by function: a failure is an Error with
// a "<label>: <text>" message, a code name and the system's number, alone
// (read: and undefined); a
// success is null alone, or null and the result (open, get, getBaudRate,
// list; read: the count, at most readCount). Returns a fault text or null.
const resultShapes = {
  open: (r) => typeof r === 'number' && Number.isInteger(r),
  get: (r) => r !== null && typeof r === 'object'
    && JSON.stringify(Object.keys(r)) === '["cts","dsr","dcd","lowLatency","ri"]' && r.lowLatency === false,
  getBaudRate: (r) => r !== null && typeof r === 'object' && Number.isInteger(r.baudRate),
  list: (r) => Array.isArray(r),
  waitLines: (r) => r !== null && typeof r === 'object' && JSON.stringify(Object.keys(r)) === '["cts","dsr","dcd","ri"]',
  getQueued: (r) => r !== null && typeof r === 'object' && JSON.stringify(Object.keys(r)) === '["input","output"]'
    && Number.isInteger(r.input) && r.input >= 0 && Number.isInteger(r.output) && r.output >= 0,
};

function shapeOf(name, readCount) {
  return (args) => {
    const [error] = args;
    if (error !== null) {
      if (!(error instanceof Error)) return `first argument ${typeof error}, not null or an Error`;
      if (!/^.+: .+$/.test(error.message)) return `error text "${error.message}"`;
      if (typeof error.code !== 'string' || !Number.isInteger(error.errno)) return 'the Error has no code and errno';
      const want = name === 'read' ? 2 : 1;
      if (args.length !== want) return `failure with ${args.length} arguments`;
      if (name === 'read' && args[1] !== undefined) return 'failed read with a second argument';
      return null;
    }
    if (name === 'read') {
      if (args.length !== 2) return `read with ${args.length} arguments`;
      const n = args[1];
      if (!Number.isInteger(n) || n < 0 || n > readCount) return `read reports ${n} of ${readCount}`;
      return null;
    }
    const check = resultShapes[name];
    if (!check) return args.length === 1 ? null : `success with ${args.length} arguments`;
    if (args.length !== 2 || !check(args[1])) return `success result ${JSON.stringify(args.slice(1))}`;
    return null;
  };
}

module.exports = { Ledger, shapeOf };
