'use strict';
// Remote ports as devices of the Port (the methods of fd-device.js): rfc2217://host:port, a
// serial port behind an RFC 2217 server, and tcp://host:port, raw bytes over TCP.

const { checkMilliseconds } = require('../abort');
const { openSettings } = require('../options');
const { remoteError } = require('./errors');
const { openRfc2217Device } = require('./rfc2217-device');
const { connect, SocketLink } = require('./socket-link');
const { parseRemoteUrl } = require('./url');

// How long the server has to answer: the connection, the negotiation at open, each request.
const DEFAULT_TIMEOUT = 3000;

// The settings of Port.open for a remote port, and its `timeout` option. Throws a TypeError.
function remoteSettings(url, options) {
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    return { settings: openSettings(url, options), timeout: DEFAULT_TIMEOUT };
  }
  const { timeout = DEFAULT_TIMEOUT, ...line } = options;
  checkMilliseconds(null, 'timeout', timeout, 1);
  return { settings: openSettings(url, line), timeout };
}

// A raw TCP port has bytes alone: its line settings are unknown (null), and every request for
// them rejects.
const NO_SETTINGS = Object.freeze({
  baudRate: null, dataBits: null, parity: null, stopBits: null, rtscts: null, rtsMode: null,
  xon: null, xoff: null, xany: null, lock: null, dtr: null, rts: null,
});

function rawDevice(socket, url) {
  const link = new SocketLink(socket, url, { decode: (chunk) => link.receive(chunk) });
  const refuse = (what) => () => Promise.reject(link.failure(what)
    || remoteError(`${what} ${url}`, url, 'ENOTSUP', { text: 'a raw TCP port has no remote control' }));
  return {
    url,
    fd: null,
    settings: { ...NO_SETTINGS },
    lines: { brk: false, rts: false, dtr: false, cts: false, dsr: false },
    read: (buffer, callback) => link.read(buffer, callback),
    write: (bytes, callback) => link.write(bytes).then(() => callback(null), callback),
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

// Opens the remote port of `url` with the options of Port.open and `timeout` (milliseconds the
// server has to answer, 3000 by default). Resolves with its device, whose `settings` are those in
// force (for RFC 2217, as the server acknowledged them) and `lines` its output lines as set.
// Rejects with a TypeError, having connected nowhere, for a wrong URL or option; with the Error
// of "Opening <url>" (code ECONNREFUSED, ETIMEDOUT, ...) when the connection or the negotiation
// fails.
async function openNetworkDevice(url, options) {
  const { kind, host, port } = parseRemoteUrl(url);
  const { settings, timeout } = remoteSettings(url, options);
  const socket = await connect(url, host, port, timeout);
  if (kind === 'tcp') return rawDevice(socket, url);
  return openRfc2217Device(socket, url, settings, timeout);
}

module.exports = { openNetworkDevice };
