// Helpers for callback-counting tests.
//
// A callback that comes too often, or comes when it must not, fails the test
// that is running when it comes, at the latest when that test ends, as
// node-addon-api's mustCall does: the Promise that waited for it may have
// settled long before.
'use strict';
const assert = require('node:assert/strict');
const { afterEach } = require('node:test');
const { countCalls } = require('./call-count');
const { until } = require('./waiting');

const extraCalls = [];

afterEach(() => {
  if (extraCalls.length === 0) return;
  const found = extraCalls.splice(0);
  assert.fail(`callback contract broken: ${found.join('; ')}`);
});

// What came after the last test of a file still fails the file.
process.on('exit', () => {
  if (extraCalls.length === 0) return;
  console.error(`callback contract broken after the last test: ${extraCalls.join('; ')}`);
  process.exitCode = 1;
});

// Calls fn(callback) and resolves with the arguments of its one callback.
// None within timeoutMs rejects; a second one fails the running test.
function callbackOf(fn, timeoutMs = 20000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no callback within ${timeoutMs} ms`)), timeoutMs);
    const { callback } = countCalls((count, args, receiver) => {
      if (count > 1) {
        extraCalls.push(`callback called ${count} times (${describe(args)})`);
        return;
      }
      clearTimeout(timer);
      resolve({ args, receiver });
    });
    fn(callback);
  });
}

function describe(args) {
  return args.map((arg) => (arg instanceof Error ? `Error "${arg.message}"` : String(arg))).join(', ');
}

// Asserts that fn throws the argument error of this class, message and code (by default a wrong
// type, or for a RangeError a number out of range).
function assertThrowsTypeError(fn, message, ErrorType = TypeError,
  code = ErrorType === RangeError ? 'ERR_OUT_OF_RANGE' : 'ERR_INVALID_ARG_TYPE') {
  let thrown;
  try {
    fn();
  } catch (error) {
    thrown = error;
  }
  assert.ok(thrown instanceof ErrorType, `expected ${ErrorType.name} "${message}", got ${thrown}`);
  assert.equal(thrown.message, message);
  assert.equal(thrown.code, code, message);
}

// A callback that fails the running test when called at all.
function neverCalled(label = 'callback') {
  return countCalls((count, args) => {
    extraCalls.push(`${label} must not be called, was called (${describe(args)})`);
  }).callback;
}

// Callback arguments with each Error replaced by its message, for deepEqual.
const messagesOf = (args) => args.map((arg) => (arg instanceof Error ? arg.message : arg));

module.exports = { callbackOf, assertThrowsTypeError, neverCalled, until, messagesOf };
