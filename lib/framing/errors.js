'use strict';
// The Errors of corvane/framing, each with a `code` a program can branch on, and the checks of
// the options and frames that its codecs take:
//
//   ERR_FRAME_TOO_LONG     a frame longer than the decoder's maxLength (or, for encode, longer
//                          than the framing can carry)
//   ERR_FRAME_INVALID      bytes that the framing's rules say are no frame (a COBS block cut
//                          short, a length prefix below zero, more than one frame for decode)
//   ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_OUT_OF_RANGE  a wrong option, or a frame that
//                          is neither bytes nor text (TypeErrors of ../errors.js)

const { argumentError, codedError, numberError, refusedError } = require('../errors');

const DEFAULT_MAX_LENGTH = 65536;

const frameError = (code, message) => codedError(message, code);

const tooLong = (name, maxLength) => frameError('ERR_FRAME_TOO_LONG', `${name} frame longer than ${maxLength} bytes (maxLength)`);

const show = (value) => (typeof value === 'string' ? `'${value}'` : String(value));

// The options object of `what` with its keys checked against `allowed`. Throws a TypeError.
function checkOptions(what, options, allowed) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    throw argumentError('ERR_INVALID_ARG_TYPE', `The options of ${what} must be an object, not ${show(options)}`);
  }
  for (const key of Object.keys(options)) {
    if (!allowed.includes(key)) throw argumentError('ERR_INVALID_ARG_VALUE', `Unknown option "${key}" of ${what}: the options are ${allowed.join(', ')}`);
  }
  return options;
}

function checkInteger(what, name, value, min, max = Number.MAX_SAFE_INTEGER) {
  if (!(Number.isInteger(value) && value >= min && value <= max)) {
    throw numberError(value, `"${name}" of ${what} must be an integer from ${min} to ${max}, not ${show(value)}`);
  }
  return value;
}

function checkBoolean(what, name, value) {
  if (typeof value !== 'boolean') throw argumentError('ERR_INVALID_ARG_TYPE', `"${name}" of ${what} must be true or false, not ${show(value)}`);
  return value;
}

// maxLength, with its default: every decoder bounds the frame it holds.
const checkMaxLength = (what, value = DEFAULT_MAX_LENGTH) => checkInteger(what, 'maxLength', value, 1);

// A delimiter, as bytes of its own: a non-empty string (in `encoding`) or Uint8Array. Throws a
// TypeError.
function checkDelimiter(what, delimiter, encoding = 'utf8') {
  const typed = typeof delimiter === 'string' || delimiter instanceof Uint8Array;
  if (!typed || delimiter.length === 0) {
    throw refusedError(typed, `"delimiter" of ${what} must be a non-empty string or Uint8Array`);
  }
  return Buffer.from(bytesOf(what, delimiter, encoding));
}

// A frame to encode, as bytes: a Uint8Array as it is, a string in `encoding`.
function bytesOf(what, frame, encoding = 'utf8') {
  if (typeof frame === 'string') return Buffer.from(frame, encoding);
  if (frame instanceof Uint8Array) return Buffer.from(frame.buffer, frame.byteOffset, frame.byteLength);
  throw argumentError('ERR_INVALID_ARG_TYPE', `${what} takes a frame as a Uint8Array or a string, not ${show(frame)}`);
}

module.exports = {
  argumentError, bytesOf, checkBoolean, checkDelimiter, checkInteger, checkMaxLength, checkOptions, frameError, tooLong,
};
