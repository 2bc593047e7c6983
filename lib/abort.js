'use strict';
// The end of a wait that a caller asked for: an aborted signal or a time-out. Both reject with an
// AbortError, shaped as Node's own APIs shape it (name 'AbortError', code 'ABORT_ERR').

class AbortError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'AbortError';
    this.code = 'ABORT_ERR';
  }
}

// Checks the `signal` and `timeout` of a read's options. Throws a TypeError.
function checkWaitOptions(what, options) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') throw new TypeError(`The options of ${what} must be an object`);
  const { signal, timeout } = options;
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw new TypeError(`"signal" of ${what} must be an AbortSignal`);
  }
  if (timeout !== undefined && !(typeof timeout === 'number' && timeout >= 0 && timeout <= 2147483647)) {
    throw new TypeError(`"timeout" of ${what} must be a number of milliseconds from 0 to 2147483647, not ${timeout}`);
  }
  return { signal, timeout };
}

// The AbortError of a signal that has aborted.
function signalError(what, signal) {
  return new AbortError(`${what} was aborted`, { cause: signal.reason });
}

// Calls onAbort(error) once, when the signal aborts or the time-out passes, whichever is first.
// Returns the function that stops both watches; call it when the wait has ended otherwise. The
// caller tests `signal.aborted` itself first: an aborted signal fires nothing here.
function watchWait(what, { signal, timeout }, onAbort) {
  let timer;
  const onSignal = () => {
    stop();
    onAbort(signalError(what, signal));
  };
  const stop = () => {
    clearTimeout(timer);
    if (signal) signal.removeEventListener('abort', onSignal);
  };
  if (signal) signal.addEventListener('abort', onSignal, { once: true });
  if (timeout !== undefined) {
    timer = setTimeout(() => {
      stop();
      onAbort(new AbortError(`${what} timed out after ${timeout} ms`));
    }, timeout);
  }
  return stop;
}

module.exports = { AbortError, checkWaitOptions, signalError, watchWait };
