'use strict';
// Remote ports as devices of the Port (the methods of fd-device.js): rfc2217://host:port, a
// serial port behind an RFC 2217 server, and tcp://host:port, raw bytes over TCP.

const { checkMilliseconds } = require('../../abort');
const { openSettings } = require('../../options');
const { openRfc2217Device } = require('./rfc2217-device');
const { rawDevice } = require('./raw-device');
const { connect } = require('./socket-link');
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
  if (kind === 'tcp') return rawDevice(socket, url, timeout);
  return openRfc2217Device(socket, url, settings, timeout);
}

module.exports = { openNetworkDevice };
