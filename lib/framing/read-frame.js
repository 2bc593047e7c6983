'use strict';
// The Port's readFrame: the next frame of a decoder of corvane/framing, from the Port's Promise
// reads, so that it waits in call order with the others and leaves the bytes after the frame for
// the next read. The decoder's core (codec.js) decides where the frame ends; it keeps nothing of
// a read that gives up (a timeout, an aborted signal, a closed Port): those bytes go back to the
// Port, and the core starts again from where it was.
//
// A bad frame (ERR_FRAME_TOO_LONG, ERR_FRAME_INVALID) rejects; the bytes up to the point where the
// core saw it are taken, and the core drops the rest of that frame, so that the next readFrame on
// the same decoder resumes after it. The Port holds the bytes of a read until it ends, so a
// readFrame whose core has dropped more than maxLength of a bad frame (a peer that never ends it)
// rejects with ERR_FRAME_TOO_LONG too, taking them: the frame is still too long.

const { coreOf } = require('./codec');
const { argumentError, tooLong } = require('./errors');

// `take(decide)` is the Port's Promise read (decide(held, waiter) as its _take has it), `serve()`
// has it look again at the bytes it holds.
function readFrame(decoder, take, serve) {
  const core = coreOf(decoder);
  if (!core) return Promise.reject(argumentError('ERR_INVALID_ARG_TYPE', 'readFrame takes a decoder of corvane/framing, such as slip.decoder()'));
  let saved;
  let fed = 0;
  let cleared;
  let silent = false;
  let outcome = null;
  const decide = (held, waiter) => {
    if (saved === undefined) {
      saved = core.skip;
      cleared = held.cleared;
    }
    // A flush took the bytes held: the frame starts again with the bytes after it.
    if (held.cleared !== cleared) {
      cleared = held.cleared;
      core.reset(false);
      fed = 0;
    }
    const before = fed;
    for (const piece of held.piecesFrom(fed)) {
      const end = core.push(piece, 0);
      if (end >= 0) {
        outcome = core.error ? { error: core.error } : { frame: core.frame };
        return fed + end;
      }
      fed += piece.length;
    }
    if (core.skip && fed > core.maxLength) {
      outcome = { error: tooLong(core.name, core.maxLength) };
      return fed;
    }
    if (core.idle !== undefined && fed > before) {
      // As read's idle: the time-out bounds the wait for the first byte, the silence ends the frame.
      waiter.stopTimeout();
      waiter.restartTimer(core.idle, () => {
        silent = true;
        serve();
      });
    }
    if (silent) {
      silent = false;
      const frame = core.silence();
      if (frame !== undefined) {
        outcome = { frame };
        return fed;
      }
    }
    return -1;
  };
  return take(decide).then(() => {
    if (outcome.error) throw outcome.error;
    return outcome.frame;
  }, (error) => {
    if (saved !== undefined) core.reset(saved);
    throw error;
  });
}

module.exports = { readFrame };
