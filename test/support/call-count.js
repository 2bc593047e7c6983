// The one callback counter of the suites and the reliability harnesses.
//
// countCalls(onCall) makes a callback that counts every call it gets, also
// after whoever waits for it has moved on, and passes each call on as
// onCall(count, args, receiver).
'use strict';

function countCalls(onCall) {
  const counter = { calls: 0, callback: null };
  counter.callback = function (...args) {
    counter.calls += 1;
    return onCall(counter.calls, args, this);
  };
  return counter;
}

module.exports = { countCalls };
