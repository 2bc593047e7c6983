'use strict';
// The DOMExceptions of the Web Serial API, and the name that a failure of the device gets.
//
// A DOMException that stands for a failure of the system carries the system's message, and the
// Error of the low-level layer (with its code, errno and syscall) as its cause. A DOMException
// has the numeric `code` that Web IDL gives its name (NetworkError 19, InvalidStateError 11,
// NotFoundError 8, AbortError 20; 0 for the names Web IDL does not number, such as BreakError).

const { LINE_ERRORS, isLineError } = require('../errors');

// The codes of a device that has gone: unplugged, or the other end of a pseudo-terminal closed.
// Windows drivers also answer a removed device with ERROR_ACCESS_DENIED and ERROR_BAD_COMMAND.
const DEVICE_GONE = new Set(['EIO', 'ENXIO', 'ENODEV', 'EPIPE', 'EACCES', 'ERROR_BAD_COMMAND']);

function domException(name, message, cause) {
  return new DOMException(message, cause === undefined ? name : { name, cause });
}

const isDeviceGone = (error) => DEVICE_GONE.has(error && error.code);

// A failure of the system, such as a failed open or a failed setSignals.
const networkError = (error) => domException('NetworkError', error.message, error);

// What a failed read ends the readable with.
function readException(error) {
  if (isDeviceGone(error)) return networkError(error);
  return domException(isLineError(error) ? LINE_ERRORS[error.code].domName : 'UnknownError', error.message, error);
}

// What a failed write or drain ends the writable with.
const writeException = (error) => (isDeviceGone(error) ? networkError(error) : domException('UnknownError', error.message, error));

const invalidState = (message) => domException('InvalidStateError', message);

module.exports = { domException, isDeviceGone, networkError, readException, writeException, invalidState };
