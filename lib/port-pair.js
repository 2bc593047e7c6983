'use strict';
// Two connected ports in memory, for tests of code written on Port: bytes written to one are read
// from the other, and the output lines of one are the input lines of the other (RTS as CTS, DTR
// as DSR and DCD), as over a null-modem cable.
//
// Each end is a device with the methods of fd-device.js, modelled on a device's buffers: an end
// holds at most RECEIVE_BUFFER bytes that its reader has not taken. A write hands over what fits
// and waits with the rest until the reader takes some; it resolves once the other end holds all
// its bytes, and a drain once every write of the end has. A flush empties the end's receive
// buffer and drops what its writes have not yet handed over. Bytes reach a waiting read on a
// later microtask, never inside the call that wrote them. With `pace: true` bytes cross at the
// rate of the writer's settings (pair-pace.js).

const { openSettings } = require('./options');
const { argumentError, codedError } = require('./errors');
const { LinePace, refusedSetting } = require('./pair-pace');

const RECEIVE_BUFFER = 65536;
// What the other end reads for a break: one 0x00 byte, as a Linux terminal in raw mode reads one.
const BREAK_BYTE = 0;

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
    this.input = [];
    this.inputLength = 0;
    this.pendingRead = null;
    this.serveQueued = false;
    // This end's writes that the peer does not yet hold whole: { data, resolve, reject }.
    this.outgoing = [];
    this.drains = [];
    this.breaks = new Set();
  }

  // The Error of any request on an end that is closed or was unplugged.
  failure(what) {
    if (this.lost) return this.lost;
    if (!this.isOpen) return codedError(`${what} ${this.path}: the port is closed`, 'ERR_PORT_CLOSED');
    return null;
  }

  read(buffer, callback) {
    let failure = this.failure('Reading from');
    if (!failure && this.pendingRead) failure = codedError(`Reading from ${this.path}: a read is already pending`, 'EBUSY');
    if (failure) {
      queueMicrotask(() => callback(failure));
      return;
    }
    this.pendingRead = { buffer, callback };
    this.queueServe();
  }

  queueServe() {
    if (this.serveQueued || !this.pendingRead || this.inputLength === 0) return;
    this.serveQueued = true;
    queueMicrotask(() => {
      this.serveQueued = false;
      this.serve();
    });
  }

  serve() {
    const read = this.pendingRead;
    if (!read || this.inputLength === 0) return;
    this.pendingRead = null;
    let filled = 0;
    while (filled < read.buffer.length && this.input.length > 0) {
      const chunk = this.input[0];
      const count = Math.min(chunk.length, read.buffer.length - filled);
      chunk.copy(read.buffer, filled, 0, count);
      filled += count;
      if (count === chunk.length) this.input.shift();
      else this.input[0] = chunk.subarray(count);
    }
    this.inputLength -= filled;
    // Room for more of the peer's bytes.
    this.peer.send();
    read.callback(null, filled);
  }

  write(buffer) {
    const failure = this.failure('Writing to');
    if (failure) return Promise.reject(failure);
    if (buffer.length === 0) return Promise.resolve();
    return new Promise((resolve, reject) => {
      // Copied at the call, as the low-level write copies it.
      this.outgoing.push({ data: Buffer.from(buffer), resolve, reject });
      this.send();
    });
  }

  // Moves this end's waiting bytes into the peer's receive buffer while it has room. Nobody
  // listens on a closed or unplugged end: bytes sent to it are lost, as on a cable.
  send() {
    const peer = this.peer;
    const listening = peer.isOpen && !peer.lost;
    // A paced line lets through what has crossed it by now.
    let allowed = this.pace && listening ? this.pace.allowance() : Infinity;
    while (this.outgoing.length > 0 && (!listening || (peer.inputLength < RECEIVE_BUFFER && allowed > 0))) {
      const write = this.outgoing[0];
      if (listening) {
        const count = Math.min(write.data.length, RECEIVE_BUFFER - peer.inputLength, allowed);
        peer.input.push(write.data.subarray(0, count));
        peer.inputLength += count;
        allowed -= count;
        if (this.pace) this.pace.took(count);
        write.data = write.data.subarray(count);
        if (write.data.length > 0) break;
      }
      this.outgoing.shift();
      write.resolve();
    }
    if (this.pace) {
      if (listening && this.outgoing.length > 0 && allowed === 0) this.pace.wake(() => this.send());
      else this.pace.idle();
    }
    if (listening) peer.queueServe();
    if (this.outgoing.length === 0) for (const drain of this.drains.splice(0)) drain.resolve();
  }

  request(what, answer) {
    const failure = this.failure(what);
    return failure ? Promise.reject(failure) : Promise.resolve(answer());
  }

  set(lines) {
    return this.request('Setting lines of', () => {
      this.lines = { rts: Boolean(lines.rts), dtr: Boolean(lines.dtr), brk: Boolean(lines.brk) };
    });
  }

  get() {
    return this.request('Getting lines of', () => ({
      cts: this.peer.lines.rts, dsr: this.peer.lines.dtr, dcd: this.peer.lines.dtr, lowLatency: false, ri: false,
    }));
  }

  getBaudRate() {
    return this.request('Getting baud rate of', () => ({ baudRate: this.baudRate }));
  }

  update(change) {
    const refused = refusedSetting('Update', change);
    if (refused) return Promise.reject(refused);
    return this.request('Updating', () => {
      this.baudRate = change.baudRate;
      if (this.pace) {
        this.pace.change(change);
        this.send();
      }
    });
  }

  flush({ input = true, output = true } = {}) {
    return this.request('Flushing', () => {
      if (input) {
        this.input = [];
        this.inputLength = 0;
        // The peer's waiting bytes fill the emptied receive buffer.
        this.peer.send();
      }
      if (output) {
        // What this end's writes have not handed over is dropped: they end as the low-level
        // flush ends pending writes.
        for (const write of this.outgoing.splice(0)) {
          write.reject(codedError(`Writing to ${this.path}: the write was flushed`, 'ECANCELED'));
        }
        this.send();
      }
    });
  }

  drain() {
    const failure = this.failure('Draining');
    if (failure) return Promise.reject(failure);
    return new Promise((resolve, reject) => {
      this.drains.push({ resolve, reject });
      if (this.outgoing.length === 0) this.send();
    });
  }

  // The break goes out after the bytes written before it; the request ends after `ms`.
  sendBreak(ms) {
    const failure = this.failure('Sending a break on');
    if (failure) return Promise.reject(failure);
    this.outgoing.push({ data: Buffer.from([BREAK_BYTE]), resolve() {}, reject() {} });
    this.send();
    return new Promise((resolve, reject) => {
      const pending = { reject, timer: null };
      pending.timer = setTimeout(() => {
        this.breaks.delete(pending);
        resolve();
      }, ms);
      this.breaks.add(pending);
    });
  }

  close() {
    if (!this.isOpen) return Promise.reject(codedError(`Closing ${this.path}: the port is not open`, 'ERR_PORT_CLOSED'));
    this.isOpen = false;
    this.lines = { rts: false, dtr: false, brk: false };
    this.endPending(codedError(`${this.path} was closed`, 'ERR_PORT_CLOSED'));
    this.input = [];
    this.inputLength = 0;
    this.peer.send();
    return Promise.resolve();
  }

  // As if the device were unplugged: what is pending and every later request fail with `error`.
  unplug(error) {
    this.lost = error;
    this.endPending(error);
    this.peer.send();
  }

  endPending(error) {
    if (this.pace) this.pace.idle();
    const read = this.pendingRead;
    this.pendingRead = null;
    if (read) queueMicrotask(() => read.callback(error));
    for (const write of this.outgoing.splice(0)) write.reject(error);
    for (const drain of this.drains.splice(0)) drain.reject(error);
    for (const pending of this.breaks) {
      clearTimeout(pending.timer);
      pending.reject(error);
    }
    this.breaks.clear();
  }
}

// Two connected Ports in memory, made with Port.open's options (the same checks and defaults) and
// `pace`. Returns [a, b] at once; `pair.unplug(port, error)` makes one end fail as a removed device
// does, by default with an Error of code 'EIO', what Linux gives for a removed device.
function createPortPair(PortClass, options) {
  const given = options !== null && typeof options === 'object' ? options : undefined;
  const { pace = false, ...portOptions } = given ?? {};
  if (typeof pace !== 'boolean') throw argumentError(`"pace" of createPortPair must be true or false, not ${String(pace)}`);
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
    value(port, error = codedError(`${port.path}: the device was removed`, 'EIO')) {
      const index = ports.indexOf(port);
      if (index < 0) throw new TypeError('unplug takes one of the two Ports of this pair');
      ends[index].unplug(error);
    },
  });
  return ports;
}

module.exports = { createPortPair };
