'use strict';
// Calls fn(); a throw reaches the process as an uncaught exception on a later tick, so that the
// caller goes on: an event source that calls a program's listener keeps its own work going, as
// an EventEmitter's other listeners do not see one listener's throw.
function guarded(fn) {
  try {
    fn();
  } catch (error) {
    process.nextTick(() => { throw error; });
  }
}

module.exports = { guarded };
