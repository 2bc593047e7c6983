'use strict';
// The Errors of remote ports, shaped as those of local ones: "<label>: <text>", with code, errno,
// syscall (where a system call failed) and path (the port's URL). The texts of the codes live
// here, in one table.

const os = require('node:os');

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
  const error = new Error(`${label}: ${text ?? TEXTS[code] ?? code}`);
  error.code = code;
  const errno = os.constants.errno[code];
  if (errno !== undefined) error.errno = errno;
  if (syscall) error.syscall = syscall;
  error.path = url;
  return error;
}

// The Error of a failure of Node's socket (its own Error, with a code such as ECONNREFUSED).
function socketError(label, url, error) {
  const code = typeof error.code === 'string' ? error.code : 'ECONNABORTED';
  return remoteError(label, url, code, { text: TEXTS[code] ?? error.message, syscall: error.syscall });
}

module.exports = { remoteError, socketError };
