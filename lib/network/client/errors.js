'use strict';
// The Errors of remote ports, shaped as those of local ones: "<label>: <text>", with code, errno,
// syscall (where a system call failed) and path (the port's URL). The texts of the codes live
// here, in one table.

const { codedError } = require('../../errors');

const TEXTS = Object.freeze({
  ECONNREFUSED: 'Connection refused',
  ECONNRESET: 'Connection reset by peer',
  ECONNABORTED: 'Connection aborted',
  ETIMEDOUT: 'Connection timed out',
  EHOSTUNREACH: 'No route to host',
  ENETUNREACH: 'Network is unreachable',
  EADDRNOTAVAIL: 'Address not available',
  EPIPE: 'Broken pipe',
  ENOTFOUND: 'Host not found',
  EAI_AGAIN: 'Host name lookup failed for now',
  ECANCELED: 'Operation canceled',
  ENOTSUP: 'Operation not supported',
  EPROTO: 'Protocol error',
  EBADF: 'Bad file descriptor',
  EBUSY: 'Device or resource busy',
  ENOBUFS: 'No buffer space available',
});

// The Error of a failure with a code. `text` replaces the code's own text where the failure says
// more (what the server did not answer, say).
function remoteError(label, url, code, { text, syscall } = {}) {
  return codedError(`${label}: ${text ?? TEXTS[code] ?? code}`, code, { syscall, path: url });
}

// The codes of the table for the other codes that Node's socket and resolver may give, so that a
// remote port's Errors carry only codes of the reference's table; any other is ECONNABORTED.
const SOCKET_CODES = Object.freeze({
  ENETDOWN: 'ENETUNREACH',
  EHOSTDOWN: 'EHOSTUNREACH',
  EAI_NONAME: 'ENOTFOUND',
  EAI_NODATA: 'ENOTFOUND',
  EAI_FAIL: 'ENOTFOUND',
});

// The Error of a failure of Node's socket (its own Error, with a code such as ECONNREFUSED), with
// the socket's message where the code is not one of the table's.
function socketError(label, url, error) {
  const given = typeof error.code === 'string' ? error.code : undefined;
  const code = given in TEXTS ? given : SOCKET_CODES[given] ?? 'ECONNABORTED';
  return remoteError(label, url, code, { text: given in TEXTS ? TEXTS[code] : error.message, syscall: error.syscall });
}

module.exports = { remoteError, socketError };
