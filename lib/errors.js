'use strict';
// The Errors that the Port layer makes itself, each with a `code` a program can branch on, as
// the low-level functions' Errors have theirs ('ENOENT', 'EIO', ...):
//
//   ERR_PORT_CLOSED  the program closed the Port (or the in-memory end) first: a read pending at
//                    close, a write that close cut short, any request on a closed Port
//   EIO              the default failure of an unplugged in-memory end, what Linux gives for a
//                    removed device
//   ECANCELED        an in-memory write that a flush ended
//
// The AbortError of a time-out or an aborted signal (abort.js) has 'ABORT_ERR'.

// The codes of the line errors that Windows reports on a read, after the bytes before them.
const LINE_ERRORS = new Set(['CE_BREAK', 'CE_FRAME', 'CE_RXPARITY', 'CE_OVERRUN', 'CE_RXOVER']);
const isLineError = (error) => LINE_ERRORS.has(error && error.code);

function codedError(message, code) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// The Error of a request that the Port's own close ended or refused.
const portClosedError = (path) => codedError(`${path} is not open`, 'ERR_PORT_CLOSED');

module.exports = { codedError, isLineError, portClosedError };
