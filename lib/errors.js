'use strict';
// The Errors that the JavaScript layers make themselves (codedError, the one builder: remote
// ports' too), each with a `code` a program can branch on, as the low-level functions' Errors
// have theirs ('ENOENT', 'EIO', ...), and `errno`, `syscall` and `path` where they exist:
//
//   ERR_PORT_CLOSED  the program closed the Port (or the in-memory end) first: a read pending at
//                    close, a write that close cut short, any request on a closed Port
//   EIO              the default failure of an unplugged in-memory end, what Linux gives for a
//                    removed device
//   ECANCELED        an in-memory write that a flush ended
//   ERR_PORT_FLOWING, ERR_PORT_ENCODING  a Promise read on a stream that hands its bytes to 'data'
//                    listeners, or decodes them to text
//   ERR_FRAME_TOO_LONG  readUntil found no delimiter within maxBytes (a RangeError); the framings'
//                    own codes are in framing/errors.js
//   ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_OUT_OF_RANGE  a wrong argument or option
//                    (argumentError)
//
// The AbortError of a time-out or an aborted signal (abort.js) has 'ABORT_ERR'.

const os = require('node:os');

// The line errors that a read reports, after the bytes before them, by the code of the Error:
// each with the name of the DOMException that the Web Serial API gives it, and the text and errno
// that the native module gives it (Windows' CE_ flag with bit 29 set), for the errors that the
// JavaScript devices make (a remote port's NOTIFY-LINESTATE).
const LINE_ERRORS = Object.freeze({
  CE_BREAK: { domName: 'BreakError', text: 'Break received', errno: 0x20000010 },
  CE_FRAME: { domName: 'FramingError', text: 'Framing error', errno: 0x20000008 },
  CE_RXPARITY: { domName: 'ParityError', text: 'Parity error', errno: 0x20000004 },
  CE_OVERRUN: { domName: 'BufferOverrunError', text: 'Character buffer overrun', errno: 0x20000002 },
  CE_RXOVER: { domName: 'BufferOverrunError', text: 'Input buffer overflow', errno: 0x20000001 },
});
const isLineError = (error) => Object.hasOwn(LINE_ERRORS, error && error.code);

// The Error of a line error of `code` ('CE_BREAK', ...) under `label`.
function lineError(label, code, path) {
  const error = codedError(`${label}: ${LINE_ERRORS[code].text}`, code, { path });
  error.errno = LINE_ERRORS[code].errno;
  return error;
}

// `errno` is the system's number for a POSIX code name (none for corvane's own codes), as the
// functions give theirs; `syscall` names the call that failed, where one did; `path` the port;
// `kind` the class of the Error (a TypeError for a wrong argument, say).
function codedError(message, code, { syscall, path, kind = Error } = {}) {
  const error = new kind(message);
  error.code = code;
  const errno = os.constants.errno[code];
  if (errno !== undefined) error.errno = errno;
  if (syscall) error.syscall = syscall;
  if (path !== undefined && path !== null) error.path = path;
  return error;
}

// The TypeError of a wrong argument or option, with the code that Node gives the same fault:
//   ERR_INVALID_ARG_TYPE   a value of the wrong type
//   ERR_OUT_OF_RANGE       a number outside its range (numberError tells it from a wrong type)
//   ERR_INVALID_ARG_VALUE  any other value refused: one not among those a key takes, an unknown
//                          key, an empty text
// The class stays TypeError for all three, as the checks of the JavaScript layers have always
// thrown (the low-level functions throw a RangeError for a number outside its range).
const argumentError = (code, message) => codedError(message, code, { kind: TypeError });

// The Error of a value that must be a number within a range.
const numberError = (value, message) => (typeof value === 'number'
  ? argumentError('ERR_OUT_OF_RANGE', message) : argumentError('ERR_INVALID_ARG_TYPE', message));

// The Error of a value that has the type it must have (`typed`) but is refused (an empty text,
// say), or has another type.
const refusedError = (typed, message) => (typed
  ? argumentError('ERR_INVALID_ARG_VALUE', message) : argumentError('ERR_INVALID_ARG_TYPE', message));

// The Error of a request that the Port's own close ended or refused.
const portClosedError = (path) => codedError(`${path} is not open`, 'ERR_PORT_CLOSED', { path });

module.exports = { LINE_ERRORS, argumentError, codedError, isLineError, lineError, numberError, portClosedError, refusedError };
