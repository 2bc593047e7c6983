// The pattern of the requests on a port that may wait without limit: write,
// read, drain, flush, sendBreak and close. Each runs on a thread of the
// module, in an alertable wait, never on the host's worker pool.
//
// Each call gets a request and a libuv async handle on the calling thread's
// loop. Write, drain, flush and sendBreak take their place at the end of the
// port's output queue at the call, reads at the end of its read queue (close
// takes none: it acts at once). A request runs on a thread (transfer_thread.h)
// that waits until the request is its queue's head, issues its calls with the
// port's lock held (see port_record.h), waits without the lock until what it
// left in flight has ended and wakes the loop through the async handle. On
// the loop thread the finishing step calls the callback and frees the
// request, which lets the next request of the queue go on: the requests of
// one queue are served one at a time, in call order, and call back in that
// order.
//
// Threads: a request that finds a thread serving its queue gets none of its
// own; when the request before it has called back, that thread takes it. A
// thread exits once the request it served leaves a queue with nobody waiting
// for a thread, and the request that lets it go joins it. So back-to-back
// requests (made before the one ahead has called back, in its callback
// included) share one thread, and a request that finds its queue idle gets a
// new one, as do a close and a flush, which act while waiting.
//
// Ending early: a request that close or a flush has stopped issues nothing
// more and ends with its abort text; what it has in flight is cancelled, and
// one still waiting for a thread is woken at once without one. A request
// whose environment goes away (a terminated worker) is cancelled the same
// way, let go by its thread and freed without a callback; the thread goes on
// with the next request, whoever made it.
//
// Requests work on memory of their own (a write's copy of the caller's
// bytes, a read's bytes until the finishing step places them), so nothing
// that JavaScript does to its Buffer meanwhile can reach the thread.
//
// Ownership: the loop thread fills the request and queues it under the
// port's lock; the thread that takes it owns it until it has sent the
// wake-up, the loop thread after that. The fields marked "port's lock" are
// shared with the other requests and threads of the port and read or
// written only with that lock held.
#ifndef CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
#define CORVANE_WINDOWS_TRANSFER_TRANSFER_H_

#include <napi.h>
#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "frame/request_name.h"
#include "frame/system_error.h"
#include "windows/port_record.h"
#include "windows/transfer/transfer_thread.h"
#include "windows/windows_api.h"

// What a request is called and what it says, typed once per request.
struct TransferName {
  RequestName request;      // its resource name, its label for an fd that names no port, its shape
  const char* operation;    // a failed call is labelled "<operation> (<call>)"
  const char* abortLabel;   // the label of its "Operation aborted" when close or a flush ends it
};

// What a request has in flight while it waits without the port's lock, and
// so how a cancel reaches it.
enum class InFlight {
  kNone,
  kOverlapped,  // an overlapped operation: CancelIoEx on its OVERLAPPED, once it takes
  kCall,        // a blocking call (FlushFileBuffers): CancelSynchronousIo of its thread, again
                // and again, since the call may not have begun when a cancel comes
  kWait,        // a wait for its wake event: the event is set, which stays set
};

class Transfer;

// The order of a close's callback after the requests on its port that were
// made on its own thread, as libuv's uv_close has it. Loop thread only.
struct CallbackOrder {
  Transfer* last = nullptr;  // the close; null once it is gone
  size_t before = 0;         // requests still to call back before it
  bool lastEnded = false;    // its thread has ended and it waits for them
};

class Transfer {
 public:
  // Takes the request out of its port's queue and lets go of its thread,
  // joining it when it exits.
  virtual ~Transfer();

  // Loop thread: starts the request. Exactly one callback follows, also when
  // its thread cannot be started.
  static void Start(Napi::Env env, std::unique_ptr<Transfer> transfer);

 protected:
  enum class Queue { kNone, kRead, kOutput };

  Transfer(const TransferName& name, std::shared_ptr<WindowsPort> port, Queue queue, const Napi::Function& callback);

  // Request thread, once the request heads its queue: makes its calls and
  // waits until they have ended, leaving its failure recorded.
  virtual void Run() = 0;
  // Loop thread, just before the callback of a request that has not
  // failed: its last step, which may still record a failure (a read places
  // its bytes in the caller's Buffer).
  virtual void Conclude(Napi::Env) {}
  // Port's lock held, at the call of a flush of the input: a read notes
  // whether it has taken bytes (Discarded).
  virtual void InputFlushedLocked() {}
  // Port's lock held: whether an overlapped operation is issued and not yet
  // known to have ended.
  bool OverlappedInFlightLocked() const { return inFlight == InFlight::kOverlapped; }
  // Loop thread, once the request's thread has done its work: true when that
  // work must be done again instead of calling back (a read whose bytes a
  // flush of the input has discarded since it took them).
  virtual bool Discarded() { return false; }
  // Loop thread: the callback's arguments after success, into arguments;
  // returns their count. The default is (null).
  virtual size_t SuccessArguments(napi_env env, napi_value* arguments);
  // Loop thread, port's lock held, at the call once the thread exists: what
  // the request does to the requests called before it.
  virtual void TakePlace() {}
  // Loop thread: the thread could not be started; the request calls back
  // with that failure and is freed.
  virtual void NotStarted() {}
  // Whether the request has work while it waits for its turn (a flush
  // repeats the cancels of the requests it stopped), and so a thread of its
  // own from the call.
  virtual bool ActsWhileQueued() const { return false; }
  // Whether a flush of the output called after it ends it: writes, drains
  // and breaks; not set, update, get, getBaudRate, nor another flush.
  virtual bool EndedByFlush() const { return false; }

  // Request thread: runs issue(handle) with the port's lock held and
  // returns true, unless the request has been stopped (close, a flush, the
  // teardown): then it returns false and calls nothing. issue returns what
  // it left in flight; until EndOfIo() close waits for it, and a stop
  // cancels it.
  template <typename Issue>
  bool IssueOnPort(Issue issue) {
    std::lock_guard<std::mutex> guard(port->lock);
    if (StoppedLocked()) return false;
    inFlight = issue(port->handle);
    cancelSent = false;
    return true;
  }
  // Request thread, while what IssueOnPort left is still in flight (so close
  // has not closed the handle yet), also once the request is stopped: runs
  // call(handle) with the port's lock held.
  template <typename Call>
  void CallWhileInFlight(Call call) {
    std::lock_guard<std::mutex> guard(port->lock);
    call(port->handle);
  }
  // Request thread: runs calls(handle) with the port's lock held, unless the
  // request has been stopped: then it records its abort text and calls
  // nothing. For the quick calls of set, update, get and getBaudRate.
  template <typename Calls>
  void CallOnPort(Calls calls) {
    bool open = IssueOnPort([&](HANDLE handle) {
      calls(handle);
      return InFlight::kNone;
    });
    if (!open) RecordAborted();
  }
  // Request thread: what IssueOnPort left in flight has ended.
  void EndOfIo();
  // Request thread: whether the request has been stopped.
  bool Stopped();

  // Port's lock held (a flush's TakePlace): stops every request of the
  // output queue called before this one that a flush ends.
  void StopOutputAhead();
  // Port's lock held (the TakePlace of a flush of the input): the reads note
  // that what they have taken is discarded, and those that take bytes
  // before the purge is made do the same.
  void MarkReadsFlushedLocked();
  // Port's lock held (a close's TakePlace): the port is closing; the
  // requests still waiting for a thread end at once.
  void MarkPortClosing();
  // Port's lock held (a close's TakePlace): this request calls back only
  // after the requests on its port made on this thread that have not begun
  // to call back yet.
  void CallBackAfterThisThreadsRequests();
  // Request thread (close): cancels what every request of the port has in
  // flight and waits until none has. Afterwards nothing of the port issues
  // a call on the handle any more.
  void AwaitPortIdle();

  // Request thread: sleeps alertably until the operation in flight has run
  // its completion routine, which clears routinePending.
  void AwaitCompletion();
  // Records "<label>: <text for code>", as a Baton does.
  void RecordFailure(const char* label, int32_t code);
  // The failure of call, under the label "<operation> (<call>)".
  void RecordCallFailure(const char* call, int32_t code) { RecordFailure(Label(call).c_str(), code); }
  // "<abortLabel>: Operation aborted".
  void RecordAborted();
  std::string Label(const char* call) const;
  // The request that issued an overlapped operation, from its hEvent.
  template <typename Request>
  static Request* FromOverlapped(LPOVERLAPPED overlapped) {
    return static_cast<Request*>(static_cast<Transfer*>(overlapped->hEvent));
  }

  const TransferName& name;
  const std::shared_ptr<WindowsPort> port;
  OVERLAPPED overlapped = {};
  bool routinePending = false;  // an operation is issued and its routine has not run
  HANDLE wakeEvent = nullptr;   // what an InFlight::kWait waits for
  Failure failure;

 private:
  // The procedure of a TransferThread: serves what it is handed until it
  // is told to exit (transfer_thread.cc).
  static DWORD WINAPI ThreadMain(LPVOID thread);
  static void Finish(uv_async_t* async);
  static void FreeAsyncHandle(uv_handle_t* handle);
  static void OnEnvTeardown(napi_async_cleanup_hook_handle hook, void* transfer);
  static void ReportNotStarted(std::unique_ptr<Transfer> transfer, const char* call, int32_t code);

  // Loop thread: calls back and frees the request, which lets go of its
  // thread; then the close that waited for it may call back.
  void Report();
  // Loop thread: the request is served again by the thread that served it;
  // false when it has been stopped meanwhile.
  bool ServeAgain();
  // Its thread: waits for its turn, runs and sends the wake-up.
  void Serve();

  std::deque<Transfer*>& OwnQueue() const;
  // Port's lock held, at the call: whether a thread that serves its queue
  // will take it, so that it needs none of its own.
  bool FindsThreadOfQueueLocked() const;
  // Port's lock held, at the call: makes the thread that serves it; false
  // with the code when the system gives none.
  bool StartThreadLocked(int32_t& code);
  // Port's lock held: takes the request out of its queue. Its thread goes on
  // with the next request that waits for one; when there is none it is told
  // to exit. The caller lets go of it once the lock is released.
  LetGoOfThread LeaveQueueLocked();
  // Port's lock held: a request that waits for a thread and has been
  // stopped ends now, woken without one. Nothing else touches it then.
  void EndWithoutThreadLocked();
  // Teardown: makes its thread let go of it soon, whatever it waits for,
  // and takes it out of its queue.
  void Withdraw();
  bool StoppedLocked() const { return port->closing || stopped || abandoned; }
  // Request thread: waits until the request heads its queue; false when it
  // was stopped first.
  bool AwaitTurn();
  // Port's lock held: cancels what the request has in flight. True when the
  // cancel must be repeated shortly: a blocking call, or a cancel that did
  // not take.
  bool CancelLocked();
  // Port's lock held: waits for a change of the port, or a short while when
  // a cancel is to be repeated.
  void AwaitChange(std::unique_lock<std::mutex>& guard, bool repeatCancel);
  const Queue queue;
  const napi_env env;
  // Port's lock.
  bool queued = false;
  bool stopped = false;    // a flush called after it has ended it
  bool abandoned = false;  // its environment is going away
  bool reporting = false;  // its callback has begun
  bool ended = false;      // stopped while it waited for a thread, and woken without one
  InFlight inFlight = InFlight::kNone;
  bool cancelSent = false;  // for what is in flight now
  // The thread that serves it, from the call or from the request before it;
  // null while it waits for one, and once it has let go of it.
  TransferThread* thread = nullptr;
  // Loop thread.
  uv_async_t* async = nullptr;  // null once closed
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  std::shared_ptr<CallbackOrder> before;  // the close this request calls back before
  std::shared_ptr<CallbackOrder> after;   // a close: the requests it calls back after
  Napi::FunctionReference callback;
  Napi::AsyncContext context;
};

// The end of the entry of a function that starts a request of this pattern,
// once its arguments are checked: the lookup, then the request made with the
// port, the callback and its own values. Returns undefined.
template <typename Request, typename... Values>
Napi::Value StartOnPort(Napi::Env env, int64_t fd, const Napi::Function& callback, const TransferName& name,
                        const Values&... values) {
  if (auto port = FindPortOrRefuse(Ports(), env, fd, callback, name.request)) {
    Transfer::Start(env, std::make_unique<Request>(std::move(port), callback, values...));
  }
  return env.Undefined();
}

#endif  // CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
