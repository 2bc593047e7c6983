'use strict';
// Two connected ports in memory, for tests of code written on Port: bytes written to one are read
// from the other, and the output lines of one are the input lines of the other (RTS as CTS, DTR
// as DSR and DCD), as over a null-modem cable.
//
// Each end is a device with the methods of fd-device.js, modelled on a device's buffers, its
// requests in call order as the native module keeps them (device-queue.js): an end holds at most
// RECEIVE_BUFFER bytes that its reader has not taken. A write hands over what fits and waits with
// the rest until the reader takes some; it calls back once the other end holds all its bytes, and
// a drain resolves once every write called before it has. A flush empties the end's receive
// buffer and ends the writes that have not handed over all their bytes. Bytes reach a waiting
// read on a later microtask, never inside the call that wrote them. With `pace: true` bytes cross
// at the rate of the writer's settings (pair-pace.js). An end's waitLines resolves at the next
// change of its input lines, which is the peer's set (or close); getQueued counts what the end
// holds unread and what its writes have not handed over. No line errors arise in memory (a break
// reaches the other end as one 0x00 byte): `pair.lineError(port, code)` puts one among the bytes.

const { OutputQueue, ReceiveQueue } = require('./device-queue');
const { LINE_ERRORS, argumentError, codedError, lineError } = require('./errors');
const { openSettings } = require('./options');
const { LinePace, refusedSetting } = require('./pair-pace');
const { settle } = require('./settle');

const RECEIVE_BUFFER = 65536;
// What the other end reads for a break: one 0x00 byte, as a Linux terminal in raw mode reads one.
const BREAK_BYTE = Buffer.from([0]);

class MemoryEnd {
  constructor(path, settings, pace) {
    this.path = path;
    this.fd = null;
    this.baudRate = settings.baudRate;
    this.pace = pace ? new LinePace(settings) : null;
    this.lines = { rts: false, dtr: false, brk: false };
    this.peer = null;
    this.isOpen = true;
    this.lost = null;
    // The waits for a change of the input lines (the peer's output lines).
    this.lineWaits = [];
    // The peer's writes wait while this end holds RECEIVE_BUFFER bytes that nobody has read.
    this.received = new ReceiveQueue({ limit: RECEIVE_BUFFER, onTaken: () => this.peer.handOver() });
    // The write going out: what the peer does not hold yet, and its done().
    this.sending = null;
    this.output = new OutputQueue({
      send: (data, done) => {
        this.sending = { data, done };
        this.handOver();
      },
      abortSend: () => {
        this.sending = null;
      },
    });
  }

  // The Error of a request on an end that was closed or unplugged.
  failure() {
    return this.lost ?? codedError(`${this.path}: the port is closed`, 'ERR_PORT_CLOSED', { path: this.path });
  }

  read(buffer, callback) {
    this.received.read(buffer, callback);
  }

  write(buffer, callback) {
    this.output.write(buffer, callback);
  }

  // Moves the waiting bytes of the write going out into the peer's receive buffer while it has
  // room. Nobody listens on a closed or unplugged end: bytes sent to it are lost, as on a cable.
  handOver() {
    const sending = this.sending;
    if (!sending) return;
    const peer = this.peer;
    if (peer.isOpen && !peer.lost) {
      // A paced line lets through what has crossed it by now.
      const allowed = this.pace ? this.pace.allowance() : Infinity;
      const count = Math.min(sending.data.length, peer.received.room, allowed);
      if (count > 0) {
        peer.received.add(sending.data.subarray(0, count));
        sending.data = sending.data.subarray(count);
        if (this.pace) this.pace.took(count);
      }
      if (sending.data.length > 0) {
        // The rest waits for the line, or for room at the peer (which hands over again).
        if (this.pace && count === allowed) this.pace.wake(() => this.handOver());
        else if (this.pace) this.pace.idle();
        return;
      }
    }
    if (this.pace) this.pace.idle();
    this.sending = null;
    sending.done();
  }

  // An output request that answers at once, in its place after the output called before it.
  request(answer, flushable = false) {
    return settle((callback) => this.output.request((done) => done(null, answer()), callback, { flushable }));
  }

  set(lines) {
    return this.request(() => this.setLines({ rts: Boolean(lines.rts), dtr: Boolean(lines.dtr), brk: Boolean(lines.brk) }));
  }

  // The output lines change, and so do the peer's input lines.
  setLines(lines) {
    const before = this.peer.inputLines();
    this.lines = lines;
    const after = this.peer.inputLines();
    if (Object.keys(after).some((line) => after[line] !== before[line])) {
      for (const wait of this.peer.lineWaits.splice(0)) wait.resolve({ ...after });
    }
  }

  inputLines() {
    return { cts: this.peer.lines.rts, dsr: this.peer.lines.dtr, dcd: this.peer.lines.dtr, ri: false };
  }

  get() {
    return this.request(() => {
      const { cts, dsr, dcd, ri } = this.inputLines();
      return { cts, dsr, dcd, lowLatency: false, ri };
    });
  }

  waitLines() {
    if (!this.isOpen || this.lost) return Promise.reject(this.failure());
    return new Promise((resolve, reject) => this.lineWaits.push({ resolve, reject }));
  }

  async getQueued() {
    if (!this.isOpen || this.lost) throw this.failure();
    return { input: this.received.length, output: (this.sending ? this.sending.data.length : 0) + this.output.waitingBytes };
  }

  getBaudRate() {
    return this.request(() => ({ baudRate: this.baudRate }));
  }

  update(change) {
    const refused = refusedSetting('Update', change);
    if (refused) return Promise.reject(refused);
    return this.request(() => {
      this.baudRate = change.baudRate;
      if (this.pace) this.pace.change(change);
    });
  }

  // A write ends once the peer holds all of it, so the output called before a drain has left.
  drain() {
    return this.request(() => {}, true);
  }

  // What the end has received goes, and what its writes have not handed over yet: they end as
  // the native flush ends pending writes, and so do the drains and breaks called before it. The
  // peer's waiting bytes then fill the emptied buffer.
  async flush({ input = true, output = true } = {}) {
    if (!this.isOpen || this.lost) throw this.failure();
    if (output) this.output.flush(() => codedError(`${this.path}: ended by a flush`, 'ECANCELED', { path: this.path }));
    if (input) this.received.clear();
  }

  // The break goes out after the bytes written before it, and those written after it wait for
  // its end: `ms` later, and once the peer holds its byte (a paced line or a full peer delays it).
  sendBreak(ms) {
    return settle((callback) => this.output.request((done) => {
      let left = 2;
      const oneDone = () => {
        if (--left === 0) done();
      };
      this.sending = { data: BREAK_BYTE, done: oneDone };
      this.handOver();
      const timer = setTimeout(oneDone, ms);
      return () => clearTimeout(timer);
    }, callback, { flushable: true }));
  }

  close() {
    if (!this.isOpen) return Promise.reject(this.failure());
    this.isOpen = false;
    this.end(() => this.failure());
    this.setLines({ rts: false, dtr: false, brk: false });
    this.peer.handOver();
    return Promise.resolve();
  }

  // As if the device were unplugged: what is pending and every later request fail with `error`.
  unplug(error) {
    this.lost = error;
    this.end(() => error);
    this.peer.handOver();
  }

  end(errorOf) {
    for (const wait of this.lineWaits.splice(0)) wait.reject(errorOf());
    if (this.pace) this.pace.idle();
    this.sending = null;
    this.received.end(errorOf);
    this.output.end(errorOf);
  }
}

// Two connected Ports in memory, made with Port.open's options (the same checks and defaults) and
// `pace`. Returns [a, b] at once; `pair.unplug(port, error)` makes one end fail as a removed device
// does, by default with an Error of code 'EIO', what Linux gives for a removed device.
function createPortPair(PortClass, options) {
  const given = options !== null && typeof options === 'object' ? options : undefined;
  const { pace = false, ...portOptions } = given ?? {};
  if (typeof pace !== 'boolean') throw argumentError('ERR_INVALID_ARG_TYPE', `"pace" of createPortPair must be true or false, not ${String(pace)}`);
  const settings = openSettings('memory', given ? portOptions : options);
  const refused = refusedSetting('Opening memory', settings);
  if (refused) throw refused;
  const ends = [new MemoryEnd('memory:A', settings, pace), new MemoryEnd('memory:B', settings, pace)];
  [ends[0].peer, ends[1].peer] = [ends[1], ends[0]];
  const { dtr, rts } = settings;
  const ports = ends.map((end) => {
    end.lines = { rts, dtr, brk: false };
    return new PortClass(end, { path: end.path, settings, lines: { rts, dtr } });
  });
  Object.defineProperty(ports, 'unplug', {
    value(port, error = codedError(`${port.path}: the device was removed`, 'EIO', { path: port.path })) {
      const index = ports.indexOf(port);
      if (index < 0) throw argumentError('ERR_INVALID_ARG_VALUE', 'unplug takes one of the two Ports of this pair');
      ends[index].unplug(error);
    },
  });
  // A line error of `code` ('CE_BREAK', ...) on the line into `port`, after the bytes it holds.
  Object.defineProperty(ports, 'lineError', {
    value(port, code) {
      const index = ports.indexOf(port);
      if (index < 0) throw argumentError('ERR_INVALID_ARG_VALUE', 'lineError takes one of the two Ports of this pair');
      if (!Object.hasOwn(LINE_ERRORS, code)) throw argumentError('ERR_INVALID_ARG_VALUE', `"code" of lineError must be one of ${Object.keys(LINE_ERRORS).join(', ')}, not ${String(code)}`);
      ends[index].received.addError(lineError(`Reading from ${port.path}`, code, port.path));
    },
  });
  return ports;
}

module.exports = { createPortPair };
