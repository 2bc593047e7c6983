'use strict';
// The soak harness: cycles of open, concurrent writes and reads in both
// directions of a null-modem pair, and closes that race them.
//
// Each cycle opens both ports of a pair, starts one to three writes from one
// side and reads on the other, and one of each the other way (natively with a
// small per-completion limit, so that writes
// re-issue their rest while the close comes, or with the output held, so that
// they stay pending), then closes both ports at a moment of the cycle's
// choosing: in the same turn, after the first callback, after a few
// milliseconds, or once the writes are done. Every callback must come exactly
// once with a text the module can give; the bytes a read reports must be
// bytes that were written toward its port (each port has values of its own,
// so a byte that reached another port is told apart), and no byte of a read's Buffer outside
// what it reports may change; every Buffer must be collectable afterwards.
// Natively the simulated platform's counts must be back at zero after every
// cycle.
//
// runSoak(options) resolves with the figures: the callback counts, the
// faults found, the error texts seen, and memory samples.
const { Ledger, shapeOf } = require('./ledger');
const { generator } = require('./random');
const { trackModuleResources, activeModuleResources, HandOverTracker } = require('./resources');

// The texts a cancelled or late transfer may end with, for the Windows module.
const WRITE_FAILURE = /^Writing to COM port \((WriteFileEx|GetOverlappedResult)\): /;
const READ_FAILURE = new RegExp('^(Reading from COM port \\((ReadIOCompletion|GetOverlappedResult|ReadFileEx|ReadFile)\\)'
  + '|Setting COM timeout \\(SetCommTimeouts\\)): ');
const FLUSH_FAILURE = /^Flushing connection \(PurgeComm\): /;
// Natively the simulated platform shows exactly which codes: an abort, or a
// handle closed before the next call.
const NATIVE_CODES = /: (Operation aborted|Invalid handle)$/;

// The same for the Linux module, where the codes are always checked: a
// cancellation, or a port closed before the request found it.
const LINUX_FAILURES = {
  write: /^Writing to port \(write\): /,
  read: /^Reading from port \(read\): /,
  flush: /^Flushing connection \(tcflush\): /,
  codes: /: (Operation canceled|Bad file descriptor)$/,
};

const CLOSE_TIMINGS = ['same turn', 'after first callback', 'after a few ms', 'after the writes'];

class Soak {
  constructor(o) {
    this.o = o;
    this.rng = generator(o.seed);
    this.ledger = new Ledger();
    this.texts = new Map();
    this.timings = new Map();
    // The fill bytes toward each port come from a range of values of its own, 1 to 254 shared
    // out (0xff is never a fill byte).
    this.ports = o.pairs.flat();
    this.span = Math.floor(254 / this.ports.length);
    this.fills = new Map();
    // port name -> its cycles so far, and fill byte -> the last of them that wrote it toward it
    this.portCycles = new Map();
    this.written = new Map(this.ports.map((name) => [name, new Map()]));
    // The most cycles of its port before which a byte that a read got was written.
    this.oldestLate = 0;
    this.buffers = new HandOverTracker();
    this.failures = o.onLinux ? LINUX_FAILURES
      : { write: WRITE_FAILURE, read: READ_FAILURE, flush: FLUSH_FAILURE, codes: o.onWindows ? null : NATIVE_CODES };
  }

  fault(label, what) {
    this.ledger.fault(label, what);
  }

  note(map, key) {
    map.set(key, (map.get(key) || 0) + 1);
  }

  call(label, name, invoke, count = 0) {
    return new Promise((resolve) => {
      const outcome = this.ledger.call(label, invoke, shapeOf(name, count), (args) => resolve(args));
      if (outcome.threw !== undefined) {
        this.fault(label, `threw ${outcome.threw.message}`);
        resolve([outcome.threw]);
      }
    });
  }

  checkFailure(label, error, pattern) {
    if (error === null) return;
    this.note(this.texts, error.message);
    const { codes } = this.failures;
    if (!pattern.test(error.message) || (codes && !codes.test(error.message))) {
      this.fault(label, error.message);
    }
  }

  fill(to) {
    const next = ((this.fills.get(to) ?? -1) + 1) % this.span;
    this.fills.set(to, next);
    return 1 + this.ports.indexOf(to) * this.span + next;
  }

  // The port whose range holds the byte, or undefined.
  ownerOf(byte) {
    return byte >= 1 ? this.ports[Math.floor((byte - 1) / this.span)] : undefined;
  }

  // Bytes of the port's cycles before may still be on their way: socat, and Wine's server,
  // hand on what a closed port had written later than the next open's flush, and a socat that
  // the machine's load keeps off the CPU for a few milliseconds delivers bytes of several
  // cycles before. So any byte once written toward the port is allowed, whatever its age;
  // a byte of another port's range, or one never written, is a fault.
  foreign(name, byte) {
    const owner = this.ownerOf(byte);
    if (owner !== name) return owner === undefined ? 'was never written' : `was written toward ${owner}, not toward ${name}`;
    const cycle = this.written.get(name).get(byte);
    if (cycle === undefined) return `was never written toward ${name}`;
    this.oldestLate = Math.max(this.oldestLate, this.portCycles.get(name) - cycle);
    return null;
  }

  write(fd, from, to) {
    const { corvane } = this.o;
    const byte = this.fill(to);
    this.written.get(to).set(byte, this.portCycles.get(to));
    const data = Buffer.alloc(1 + this.rng.below(2048), byte);
    this.buffers.handOver(data);
    return this.call(`write ${from}`, 'write', (cb) => corvane.write(fd, data, cb)).then(([error]) => {
      this.checkFailure(`write ${from}`, error, this.failures.write);
      if (!data.every((b) => b === byte)) this.fault(`write ${from}`, 'the Buffer changed');
    });
  }

  read(fd, name) {
    const { corvane } = this.o;
    const size = 1 + this.rng.below(600);
    const offset = this.rng.below(size);
    const count = 1 + this.rng.below(size - offset);
    const buffer = Buffer.alloc(size, 0xff);  // 0xff is never a fill byte
    this.buffers.handOver(buffer);
    return this.call(`read ${name}`, 'read', (cb) => corvane.read(fd, buffer, offset, count, cb), count)
      .then(([error, n]) => {
        this.checkFailure(`read ${name}`, error, this.failures.read);
        const end = offset + (error === null ? n : count);
        for (let i = 0; i < size; i++) {
          const inside = i >= offset && i < end;
          if (!inside && buffer[i] !== 0xff) {
            this.fault(`read ${name}`, `byte ${i} changed outside [${offset}, ${end})`);
            break;
          }
          const foreign = error === null && inside && this.foreign(name, buffer[i]);
          if (foreign) {
            this.fault(`read ${name}`, `byte ${buffer[i]} at ${i} ${foreign}`);
            break;
          }
        }
      });
  }

  async cycle(index) {
    const { o, rng } = this;
    const { corvane, sim } = o;
    const [a, b] = o.pairs[index % o.pairs.length];
    for (const name of [a, b]) this.portCycles.set(name, (this.portCycles.get(name) ?? -1) + 1);
    const hold = sim !== null && rng.chance(0.2);
    if (sim) {
      sim.setWriteLimit(a, rng.pick([null, null, 1, 7, 64]));
      sim.holdOutput(a, hold);
    }
    const [[openA, fdA], [openB, fdB]] = await Promise.all([a, b].map((name) => this.call(`open ${name}`, 'open',
      (cb) => corvane.open(name, { baudRate: 115200, dataBits: 8 }, cb))));
    if (openA || openB) {
      this.fault(`cycle ${index}`, `open failed: ${(openA || openB).message}`);
      for (const fd of [openA ? null : fdA, openB ? null : fdB].filter((fd) => fd !== null)) {
        await this.call('close after a failed open', 'close', (cb) => corvane.close(fd, cb));
      }
      return;
    }

    const timing = rng.pick(CLOSE_TIMINGS);
    this.note(this.timings, timing);
    let first;
    const firstCallback = new Promise((resolve) => { first = resolve; });
    const transfers = [];
    const writes = [];
    const track = (promise, list) => { list.push(promise.then(first)); return promise; };
    // Writes from a stay pending while its output is held: then only b's count.
    for (let k = 1 + rng.below(3); k > 0; k--) track(this.write(fdA, a, b), hold ? transfers : writes);
    track(this.write(fdB, b, a), writes);
    for (let k = 1 + rng.below(3); k > 0; k--) track(this.read(fdB, b), transfers);
    track(this.read(fdA, a), transfers);
    const flush = rng.chance(0.2)
      ? track(this.call(`flush ${a}`, 'flush', (cb) => corvane.flush(fdA, cb)), transfers)
        .then(([error]) => this.checkFailure(`flush ${a}`, error, this.failures.flush))
      : null;

    if (timing === 'after first callback') await firstCallback;
    else if (timing === 'after a few ms') await new Promise((resolve) => setTimeout(resolve, rng.below(4)));
    else if (timing === 'after the writes') await Promise.all(writes);
    const closes = [fdA, fdB].map((fd, k) => this.call(`close ${[a, b][k]}`, 'close', (cb) => corvane.close(fd, cb))
      .then(([error]) => { if (error) this.fault(`close ${[a, b][k]}`, error.message); }));
    const settled = await this.ledger.settle(0, o.hangTimeoutMs);
    if (!settled) {
      this.fault(`cycle ${index}`, `hung: ${this.ledger.hangs().join(', ')}`);
      return;
    }
    await Promise.all([...writes, ...transfers, ...closes, flush]);
    if (sim) sim.holdOutput(a, false);

    if (sim) {
      // A transfer joins its thread right after its callback, whose promise
      // continuations run first: the next turn of the loop sees it joined.
      await new Promise(setImmediate);
      const counts = sim.counts();
      const left = Object.entries(counts).filter(([, v]) => v !== 0);
      if (left.length) this.fault(`cycle ${index}`, `left on the simulated platform: ${JSON.stringify(counts)}`);
      // The device's record of sent bytes grows with every cycle; a fresh pair keeps it small.
      if (index % 100 === 99) {
        for (const name of [a, b]) {
          sim.removeDevice(name, 5);
          sim.addDevice(name);
        }
        sim.connect(a, b);
        sim.clearCalls();
      }
    }
  }

  sampleMemory(cycles) {
    if (this.o.gc) this.o.gc();
    const { rss, heapUsed, external } = process.memoryUsage();
    return { cycles, rss, heapUsed, external };
  }

  async run() {
    const { o } = this;
    const tracker = trackModuleResources();
    const before = { counts: o.sim ? o.sim.counts() : null, active: activeModuleResources() };
    const samples = [this.sampleMemory(0)];
    let index = 0;
    for (; index < o.cycles; index++) {
      await this.cycle(index);
      if (this.ledger.outstanding.size > 0) break;  // a hang: stop here
      if ((index + 1) % o.sampleEvery === 0) samples.push(this.sampleMemory(index + 1));
      if (o.progress && (index + 1) % 250 === 0) o.progress(index + 1, this.ledger.figures());
    }
    const after = { counts: o.sim ? o.sim.counts() : null, active: activeModuleResources(),
      alive: await tracker.settledAlive(), retainedBuffers: await this.buffers.retained(o.gc), buffers: this.buffers.handedOver };
    tracker.stop();
    return {
      seed: o.seed,
      cycles: index,
      ...this.ledger.figures(),
      hangingCalls: this.ledger.hangs().slice(0, 20),
      faultList: this.ledger.faults.slice(0, 20),
      closeTimings: Object.fromEntries(this.timings),
      errorTexts: Object.fromEntries([...this.texts].sort((x, y) => y[1] - x[1])),
      oldestLate: this.oldestLate,
      samples,
      before,
      after,
    };
  }
}

// options: corvane, pairs (null-modem pairs of port names), cycles, seed,
// onWindows, onLinux, sim (natively), gc, hangTimeoutMs (per cycle), sampleEvery,
// progress(cycles, figures).
function runSoak(options) {
  const o = { hangTimeoutMs: 30000, sampleEvery: 100, ...options };
  return new Soak(o).run();
}

module.exports = { runSoak };
