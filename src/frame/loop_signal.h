// How a loop context (loop_context.h) is woken, kept alive and torn down on
// its runtime (runtime.h): by libuv's handles on Node.js, by one Node-API
// thread-safe function elsewhere. The context keeps the order of the
// callbacks; a signal only says when its loop thread runs them.
#ifndef CORVANE_FRAME_LOOP_SIGNAL_H_
#define CORVANE_FRAME_LOOP_SIGNAL_H_

#include <memory>

class LoopContext;

class LoopSignal {
 public:
  virtual ~LoopSignal() = default;

  // Loop thread, once: makes what the signal needs and the hook that tears
  // the context down with its environment. False when the runtime refuses.
  virtual bool Open() = 0;
  // Loop thread: the loop is kept alive (requests are outstanding) or not.
  virtual void Hold(bool on) = 0;
  // Any thread, the environment alive (the context counts the caller among
  // its senders, without its mutex): the loop thread runs
  // LoopContext::OnSignal soon.
  virtual void Wake() = 0;
  // Loop thread, outside the context's callbacks: requests that ended on
  // the loop thread wait (on) or none does.
  virtual void Waiting(bool on) = 0;
  // Whether the context makes at most one callback in each call of
  // OnSignal: where the runtime runs the microtasks and ticks that a
  // callback queued only once the call has returned (Bun and Deno), so that
  // they run before the next callback, as on Node.js.
  virtual bool OneCallbackPerCall() const = 0;
  // Loop thread, at the end of the context's teardown: lets go of what Open
  // made; the context is freed once the runtime is done with it.
  virtual void Close() = 0;
};

// Loop thread: the signal of the path that the module runs on, for context.
std::unique_ptr<LoopSignal> MakeLoopSignal(LoopContext& context);
// The two paths' signals.
std::unique_ptr<LoopSignal> MakeUvLoopSignal(LoopContext& context);
std::unique_ptr<LoopSignal> MakeNodeApiLoopSignal(LoopContext& context);

#endif  // CORVANE_FRAME_LOOP_SIGNAL_H_
