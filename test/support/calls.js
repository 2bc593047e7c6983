// Helpers for callback-counting tests.
'use strict';
const assert = require('node:assert/strict');

// Calls fn(callback) and resolves with the arguments of its one callback.
// A second callback fails the test, as does none within timeoutMs.
function callbackOf(fn, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    let calls = 0;
    const timer = setTimeout(() => reject(new Error(`no callback within ${timeoutMs} ms`)), timeoutMs);
    fn(function (...args) {
      calls += 1;
      if (calls > 1) {
        reject(new Error('callback called twice'));
        return;
      }
      clearTimeout(timer);
      resolve({ args, receiver: this });
    });
  });
}

// Asserts that fn throws the TypeError with this message, without a code.
function assertThrowsTypeError(fn, message, ErrorType = TypeError) {
  let thrown;
  try {
    fn();
  } catch (error) {
    thrown = error;
  }
  assert.ok(thrown instanceof ErrorType, `expected ${ErrorType.name} "${message}", got ${thrown}`);
  assert.equal(thrown.message, message);
  assert.equal('code' in thrown, false, 'the error has no code');
}

// A callback that fails the test when called at all.
function neverCalled(label = 'callback') {
  return () => assert.fail(`${label} must not be called`);
}

// Waits until predicate() is true, polling every few milliseconds.
async function until(predicate, timeoutMs = 5000, what = 'condition') {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

// Callback arguments with each Error replaced by its message, for deepEqual.
const messagesOf = (args) => args.map((arg) => (arg instanceof Error ? arg.message : arg));

module.exports = { callbackOf, assertThrowsTypeError, neverCalled, until, messagesOf };
