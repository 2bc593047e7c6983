'use strict';
// tcp://host:port as a device of the Port (the methods of fd-device.js): raw bytes over TCP, with
// no remote control of the line.

const { remoteError } = require('./errors');
const { SocketLink } = require('./socket-link');

// A raw TCP port has bytes alone: its line settings are unknown (null), and every request for
// them rejects.
const NO_SETTINGS = Object.freeze({
  baudRate: null, dataBits: null, parity: null, stopBits: null, rtscts: null, rtsMode: null,
  xon: null, xoff: null, xany: null, lock: null, dtr: null, rts: null,
});

function rawDevice(socket, url, timeout) {
  const link = new SocketLink(socket, url, { decode: (chunk) => link.receive(chunk), timeout });
  const refuse = (what) => () => Promise.reject(link.failure(what)
    || remoteError(`${what} ${url}`, url, 'ENOTSUP', { text: 'a raw TCP port has no remote control' }));
  return {
    url,
    fd: null,
    settings: { ...NO_SETTINGS },
    lines: { brk: false, rts: false, dtr: false, cts: false, dsr: false },
    get lost() { return link.lost; },
    read: (buffer, callback) => link.read(buffer, callback),
    write: (bytes, callback) => link.write(bytes, callback),
    drain: () => link.drain(),
    // Only what is here can be dropped: the bytes not yet sent and those not yet read.
    async flush({ input = true, output = true } = {}) {
      const failure = link.failure('Flushing');
      if (failure) throw failure;
      if (output) link.dropUnsent();
      if (input) link.discardReceived();
    },
    set: refuse('Setting lines of'),
    get: refuse('Getting lines of'),
    getBaudRate: refuse('Getting baud rate of'),
    update: refuse('Updating'),
    sendBreak: refuse('Sending a break on'),
    close: () => link.close(),
  };
}

module.exports = { rawDevice };
