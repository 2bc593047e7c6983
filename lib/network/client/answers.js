'use strict';
// The requests of an rfc2217:// port waiting for the server's answers. An answer carries no mark
// of the request it answers: it is the next answer of its kind (its key: the command, or for
// SET-CONTROL the group of its value). A request that was given up (its time-out passed, or its
// answer was blocked behind unread data) keeps its place until its answer comes, so that the
// answer is not taken for a later request of its kind.

// Given-up requests kept for one kind: a server that never answers a kind (ser2net leaves
// SET-CONTROL unanswered on a pseudo-terminal) has nothing come for them, and past this the
// oldest is forgotten.
const MAX_GIVEN_UP = 64;

class Answers {
  constructor() {
    this._byKey = new Map();
  }

  // Places a request waiting for the answer of `key`: `settle(value)` takes that answer. Returns
  // its entry, for giveUp.
  wait(key, settle) {
    if (!this._byKey.has(key)) this._byKey.set(key, []);
    const entry = { key, settle };
    this._byKey.get(key).push(entry);
    return entry;
  }

  // The request no longer takes its answer; it keeps its place.
  giveUp(entry) {
    entry.settle = null;
    const queue = this._byKey.get(entry.key);
    if (queue && queue.filter((e) => e.settle === null).length > MAX_GIVEN_UP) {
      queue.splice(queue.findIndex((e) => e.settle === null), 1);
    }
  }

  // Hands an answer to the oldest request of its kind.
  answer(key, value) {
    const queue = this._byKey.get(key);
    const entry = queue && queue.shift();
    if (queue && queue.length === 0) this._byKey.delete(key);
    if (entry && entry.settle) entry.settle(value);
  }

  // Forgets every request: the connection has ended.
  clear() {
    this._byKey.clear();
  }
}

module.exports = { Answers };
