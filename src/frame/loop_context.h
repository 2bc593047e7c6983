// What the module keeps on the event loop of one environment (the main
// thread or a worker): the requests made there and not yet called back, the
// list of those that have ended, and the loop's clients (on Linux the
// channels through which the loop moves the bytes of its transfers).
//
// Every request ends through Complete, on whatever thread it ends, and is
// called back on its own loop in the order in which the requests of that
// loop ended: this is the module's one way to call back later, on every
// system and runtime. A request that ends inside a callback of the module
// calls back right after the callbacks that the loop is running then. One
// that ends otherwise on the loop thread (a write that the kernel takes at
// the call, a refused fd) calls back on Node.js in the loop's check phase,
// like setImmediate, and under Bun and Deno at the next call of the loop's
// thread-safe function, once the JavaScript running then has returned to the
// loop; one that ends elsewhere wakes the loop through the async handle or
// the thread-safe function (loop_signal.h, runtime.h).
//
// The loop is kept alive while requests of its own are outstanding (but
// those that say otherwise, Request::keepsLoopAlive), by the signal alone;
// the clients never keep it alive.
//
// When the environment is torn down (a worker terminated, the process
// exiting) its requests end without callbacks, its clients let go of their
// ports, and requests that threads of the module still run are disposed of
// by those threads when they end.
//
// The use of libuv is in the Node.js path's signal (uv_loop_signal.cc) and
// clients; this file makes no libuv call.
#ifndef CORVANE_FRAME_LOOP_CONTEXT_H_
#define CORVANE_FRAME_LOOP_CONTEXT_H_

#include <napi.h>
#include <uv.h>

#include "frame/loop_signal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class Request;

// A user of the loop that a request on another thread may wake (Wake), and
// that lets go of what it holds when the environment is torn down.
class LoopClient {
 public:
  virtual ~LoopClient() = default;
  // Loop thread, once woken.
  virtual void OnWake() = 0;
  // Loop thread, at the teardown of the environment: stops using the loop.
  virtual void Detach() = 0;

  // Set by Wake on any thread, taken by the loop.
  std::atomic<bool> woken{false};
};

class LoopContext : public std::enable_shared_from_this<LoopContext> {
 public:
  // Loop thread: the calling environment's context, made at its first use.
  // Throws Napi::Error when libuv refuses its handles.
  static LoopContext& Of(Napi::Env env);

  // Loop thread: a request of this loop has begun.
  void Adopt(Request* request);
  // Any thread: the request has ended. It is called back on this loop after
  // the requests of this loop that ended before it; once the environment is
  // gone it is disposed of without a callback.
  void Complete(Request* request);
  // The same from a thread of the module's own, which is no loop's: it asks
  // nothing of the thread itself (loop_context.cc says why).
  void CompleteOffLoop(Request* request);
  // Any thread, while the client is the loop's: the loop runs the client's
  // OnWake, soon.
  void Wake(LoopClient* client);

  // Loop thread: the loop's clients (on Linux one channel per port that it
  // has transferred on).
  void AddClient(LoopClient* client) { clients.push_back(client); }
  void RemoveClient(LoopClient* client);
  // Loop thread, inside a handle scope that the caller closes when it
  // returns to the loop: calls back the requests that have ended, in order,
  // and then those that ended meanwhile (a write that a callback made and
  // the kernel took at once), up to kCallbackRounds rounds; the rest wait
  // for the check phase, after the loop has polled.
  void RunCallbacks();
  static constexpr int kCallbackRounds = 64;

  // Any thread.
  bool OnLoopThread() const;
  napi_env env() const { return environment; }
  // The libuv loop of the environment; null on the Node-API path.
  uv_loop_t* loop() const { return uvLoop; }

  // From the signal, loop thread: serves the clients that were woken, then
  // calls back what has ended.
  void OnSignal();
  // From the signal, loop thread, in libuv's check phase: calls back what
  // has ended.
  void OnCheck();
  // From the signal, loop thread, at the teardown of the environment: the
  // requests end without callbacks, the clients let go, the signal closes.
  void TearDown();
  // From the signal: the runtime is done with it, and the context goes once
  // no thread of the module holds it.
  void Released() { self.reset(); }
  // Loop thread: whether a request may destroy its async context now. Not
  // inside the teardown on the Node-API path: Deno aborts there (its
  // napi_async_destroy makes a handle with no handle scope to hold it), so
  // the contexts are left to the environment that is going.
  bool MayDestroyAsyncContexts() const;

  // Spare request objects of one kind, reused so that a stream of transfers
  // does not allocate one per call. Each list is its loop thread's alone.
  // Loop thread: a spare, or null.
  Request* TakeSpare(std::vector<Request*>& spares);
  // Any thread: keeps an ended request whose JavaScript is released as a
  // spare; false when it is not kept (another thread, a full list, a loop
  // that is gone), and then the caller frees it.
  bool KeepSpare(std::vector<Request*>& spares, Request* request);
  std::vector<Request*> spareWrites;
  std::vector<Request*> spareReads;

  ~LoopContext();

 private:
  LoopContext(napi_env env, uv_loop_t* loop);
  // Loop thread: the requests that have ended, in order, taken from both
  // lists; null when none has.
  Request* TakeEnded();
  // Loop thread: ended requests, in order, go back before those that ended
  // since, for the next call of the signal.
  void PutBack(Request* ended);
  void RemoveOutstanding(Request* request);
  // Loop thread: tells the signal whether ended requests wait.
  void Waiting(bool on);

  const napi_env environment;
  uv_loop_t* const uvLoop;
  std::shared_ptr<LoopContext> self;  // until the runtime is done with the signal

  // The loop thread's: the signal holds the loop while requests are
  // outstanding, and is told while ended requests wait.
  std::unique_ptr<LoopSignal> signal;
  bool waiting = false;
  // Inside RunCallbacks, which takes what ends meanwhile in its next round.
  bool running = false;
  bool tearingDown = false;
  // A callback has been made in this call of the signal.
  bool calledBack = false;
  size_t outstandingCount = 0;  // of those that keep the loop alive
  Request* outstanding = nullptr;
  std::vector<LoopClient*> clients;
  // The requests that ended on the loop thread while no other thread's was
  // waiting: these ended before any of the other list's, which the loop
  // thread joins while that one holds any, so that the order holds.
  Request* localHead = nullptr;
  Request* localTail = nullptr;
  // Function.prototype.call, through which each callback is made.
  napi_ref callFunction = nullptr;

  // Any thread's, under mutex: the requests that ended on other threads (and
  // after them those of the loop thread); shared says it holds any, so that
  // the loop thread looks without taking the mutex.
  std::mutex mutex;
  Request* endedHead = nullptr;
  Request* endedTail = nullptr;
  std::atomic<bool> shared{false};
  // Set under mutex at the teardown.
  std::atomic<bool> gone{false};
  // Threads that found the context not gone and are sending a wake-up.
  std::atomic<int> senders{0};
};

#endif  // CORVANE_FRAME_LOOP_CONTEXT_H_
