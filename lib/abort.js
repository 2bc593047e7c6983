'use strict';
// The end of a wait that a caller asked for: an aborted signal or a time-out. Both reject with an
// AbortError, shaped as Node's own APIs shape it (name 'AbortError', code 'ABORT_ERR').

const { argumentError, numberError } = require('./errors');

// The largest number of milliseconds a timer takes: every time-out, interval and duration of the
// package has this limit.
const MAX_MS = 2147483647;

class AbortError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'AbortError';
    this.code = 'ABORT_ERR';
  }
}

// Checks a number of milliseconds that the option `name` of `what` (null: of no call in
// particular) gives. Throws a TypeError.
function checkMilliseconds(what, name, value, min = 0) {
  if (!(typeof value === 'number' && value >= min && value <= MAX_MS)) {
    const option = what === null ? `"${name}"` : `"${name}" of ${what}`;
    throw numberError(value, `${option} must be a number of milliseconds from ${min} to ${MAX_MS}, not ${value}`);
  }
  return value;
}

// Checks the `signal` and `timeout` of a read's options. Throws a TypeError.
function checkWaitOptions(what, options) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') throw argumentError('ERR_INVALID_ARG_TYPE', `The options of ${what} must be an object`);
  const { signal, timeout } = options;
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw argumentError('ERR_INVALID_ARG_TYPE', `"signal" of ${what} must be an AbortSignal`);
  }
  if (timeout !== undefined) checkMilliseconds(what, 'timeout', timeout);
  return { signal, timeout };
}

// The AbortError of a signal that has aborted.
function signalError(what, signal) {
  return new AbortError(`${what} was aborted`, { cause: signal.reason });
}

// Calls onAbort(error) once, when the signal aborts or the time-out passes, whichever is first.
// Returns { stop, stopTimeout }: stop ends both watches (call it when the wait has ended
// otherwise), stopTimeout the time-out alone. The caller tests `signal.aborted` itself first: an
// aborted signal fires nothing here.
function watchWait(what, { signal, timeout }, onAbort) {
  let timer;
  const onSignal = () => {
    stop();
    onAbort(signalError(what, signal));
  };
  const stopTimeout = () => clearTimeout(timer);
  const stop = () => {
    stopTimeout();
    if (signal) signal.removeEventListener('abort', onSignal);
  };
  if (signal) signal.addEventListener('abort', onSignal, { once: true });
  if (timeout !== undefined) {
    timer = setTimeout(() => {
      stop();
      onAbort(new AbortError(`${what} timed out after ${timeout} ms`));
    }, timeout);
  }
  return { stop, stopTimeout };
}

module.exports = { AbortError, MAX_MS, checkMilliseconds, checkWaitOptions, signalError, watchWait };
