// Waiting in tests and in the programs they run, with no test runner of its own (a fixture
// process, a check run inside Wine from the installed package's folder, the demo).
'use strict';

// Waits until predicate() is true, polling every few milliseconds; rejects once `ms` have passed
// without it.
async function until(predicate, ms = 5000, what = 'condition') {
  const deadline = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

// Calls fn(callback) and resolves with the arguments of its callback.
const call = (fn) => new Promise((resolve) => fn((...args) => resolve(args)));

module.exports = { until, call };
