'use strict';
// The one bridge from a callback request to a Promise.

// Calls `call(callback)` and settles with its outcome: rejects with the Error, else resolves with
// the result (undefined for a request that has none: the functions then call back with the Error
// argument alone). The executor turns a throw of `call` (a wrong argument) into a rejection.
function settle(call) {
  return new Promise((resolve, reject) => {
    call((error, result) => (error ? reject(error) : resolve(result)));
  });
}

module.exports = { settle };
