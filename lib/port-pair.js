'use strict';
// Two connected ports in memory, for tests of code written on Port: bytes written to one are read
// from the other, and the output lines of one are the input lines of the other (RTS as CTS, DTR
// as DSR and DCD), as over a null-modem cable.
//
// Each end is a device with the methods of fd-device.js. A receiving end holds up to
// RECEIVE_BUFFER bytes; past that, writes to it wait until its reader takes some, so that a
// writer feels back-pressure as from a real device.

const { openSettings } = require('./options');

const RECEIVE_BUFFER = 65536;

class MemoryEnd {
  constructor(path, settings) {
    this.path = path;
    this.fd = null;
    this.baudRate = settings.baudRate;
    this.lines = { rts: false, dtr: false, brk: false };
    this.peer = null;
    this.isOpen = true;
    this.lost = null;
    this.input = [];
    this.inputLength = 0;
    this.pendingRead = null;
    // Writes of the peer waiting for room in this end's input.
    this.waitingWrites = [];
    this.drains = [];
  }

  // The Error of any request on an end that is closed or was unplugged.
  failure(what) {
    if (this.lost) return this.lost;
    if (!this.isOpen) return new Error(`${what} ${this.path}: the port is closed`);
    return null;
  }

  read(buffer) {
    const failure = this.failure('Reading from');
    if (failure) return Promise.reject(failure);
    if (this.pendingRead) return Promise.reject(new Error(`Reading from ${this.path}: a read is already pending`));
    return new Promise((resolve, reject) => {
      this.pendingRead = { buffer, resolve, reject };
      this.serveRead();
    });
  }

  serveRead() {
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
    read.resolve(filled);
    this.releaseWrites();
  }

  // Lets the peer's waiting writes go on once this end's input has room.
  releaseWrites() {
    if (this.inputLength > RECEIVE_BUFFER) return;
    for (const write of this.waitingWrites.splice(0)) write.resolve();
    this.peer.settleDrains();
  }

  settleDrains() {
    if (this.peer.waitingWrites.length > 0) return;
    for (const resolve of this.drains.splice(0)) resolve();
  }

  write(buffer) {
    const failure = this.failure('Writing to');
    if (failure) return Promise.reject(failure);
    const peer = this.peer;
    // Nobody listens on a closed end: its bytes are lost, as on a cable.
    if (!peer.isOpen || peer.lost) return Promise.resolve();
    if (buffer.length > 0) {
      peer.input.push(Buffer.from(buffer));
      peer.inputLength += buffer.length;
      peer.serveRead();
    }
    if (peer.inputLength <= RECEIVE_BUFFER) return Promise.resolve();
    return new Promise((resolve, reject) => peer.waitingWrites.push({ resolve, reject }));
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

  update({ baudRate }) {
    return this.request('Updating', () => {
      this.baudRate = baudRate;
    });
  }

  flush({ input = true, output = true } = {}) {
    return this.request('Flushing', () => {
      if (input) {
        this.input = [];
        this.inputLength = 0;
        this.releaseWrites();
      }
      if (output) {
        // This end's own waiting writes end: their bytes count as discarded.
        for (const write of this.peer.waitingWrites.splice(0)) write.resolve();
        this.settleDrains();
      }
    });
  }

  drain() {
    const failure = this.failure('Draining');
    if (failure) return Promise.reject(failure);
    return new Promise((resolve) => {
      this.drains.push(resolve);
      this.settleDrains();
    });
  }

  close() {
    if (!this.isOpen) return Promise.reject(new Error(`Closing ${this.path}: the port is not open`));
    this.isOpen = false;
    this.lines = { rts: false, dtr: false, brk: false };
    this.endPending(new Error(`${this.path} was closed`));
    this.input = [];
    this.inputLength = 0;
    this.releaseWrites();
    return Promise.resolve();
  }

  // As if the device were unplugged: what is pending and every later request fail with `error`.
  unplug(error) {
    this.lost = error;
    this.endPending(error);
  }

  endPending(error) {
    const read = this.pendingRead;
    this.pendingRead = null;
    if (read) read.reject(error);
    for (const write of this.peer.waitingWrites.splice(0)) write.reject(error);
    for (const resolve of this.drains.splice(0)) resolve();
  }
}

// Two connected Ports in memory, made with Port.open's options (the same checks and defaults).
// Resolves to [a, b]; `pair.unplug(port, error)` makes one end fail as a removed device does.
function createPortPair(PortClass, options) {
  const settings = openSettings('memory', options);
  const ends = [new MemoryEnd('memory:A', settings), new MemoryEnd('memory:B', settings)];
  [ends[0].peer, ends[1].peer] = [ends[1], ends[0]];
  const { dtr, rts } = settings;
  const ports = ends.map((end) => {
    end.lines = { rts, dtr, brk: false };
    return new PortClass(end, { path: end.path, settings, lines: { rts, dtr } });
  });
  Object.defineProperty(ports, 'unplug', {
    value(port, error = new Error(`${port.path}: the device was removed`)) {
      const index = ports.indexOf(port);
      if (index < 0) throw new TypeError('unplug takes one of the two Ports of this pair');
      ends[index].unplug(error);
    },
  });
  return ports;
}

module.exports = { createPortPair, RECEIVE_BUFFER };
