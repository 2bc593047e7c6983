// The pattern of the requests on a port: write, read, drain, flush,
// sendBreak, set, update, get, getBaudRate and close. Each runs on a thread
// of the module, in an alertable wait, never on the host's worker pool.
//
// Each is a request of the frame (frame/request.h): it calls back on the
// loop of the thread that made it, through that loop's context, in the order
// in which the requests of that loop ended. Reads take their place at the end
// of the port's read lane at the call, the others at the end of its output
// lane (frame/request_queue.h); close and a flush of the input alone take
// none: they act at once. A request runs on a thread (transfer_thread.h) that
// waits until the request heads its lane, issues its calls with the port's
// lock held (see port_record.h), waits without the lock until what it left in
// flight has ended and hands the request to its loop (Complete). Once it has
// called back, the request leaves its lane, which lets the next request go
// on: the requests of one lane are served one at a time, in call order.
//
// Threads: a request that finds a thread serving its lane gets none of its
// own; when the request before it has called back, that thread takes it. A
// thread exits once the request it served leaves a lane with nobody waiting
// for a thread, and the request that lets it go joins it. So back-to-back
// requests (made before the one ahead has called back, in its callback
// included) share one thread, and a request that finds its lane idle gets a
// new one, as do a close and a flush, which act while waiting.
//
// Ending early: a request that close or a flush has stopped issues nothing
// more and ends with its abort text; what it has in flight is cancelled, and
// one still waiting for a thread ends at once without one. close hands
// itself to its loop only once every request of its port has been handed to
// its own, so that the requests of close's thread that it ended call back
// before it. A request whose environment goes away (a terminated worker) is
// cancelled the same way, let go by its thread and freed without a callback;
// the thread goes on with the next request, whoever made it.
//
// Requests work on memory of their own (a write's copy of the caller's
// bytes, a read's bytes until it is about to call back), so nothing that
// JavaScript does to its Buffer meanwhile can reach the thread.
//
// Ownership: the loop thread fills the request and queues it under the
// port's lock; the thread that takes it owns it until it has handed it to
// its loop, the loop after that. The fields marked "port's lock" are shared
// with the other requests and threads of the port and read or written only
// with that lock held.
#ifndef CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
#define CORVANE_WINDOWS_TRANSFER_TRANSFER_H_

#include <napi.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/request.h"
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

class Transfer : public Request, public QueuePlace {
 public:
  // Takes the request out of its port's queue and lets go of its thread,
  // joining it when it exits.
  virtual ~Transfer();

  // Loop thread: starts the request with its callback. Exactly one callback
  // follows, also when its thread cannot be started.
  static void Start(Napi::Env env, std::unique_ptr<Transfer> transfer, napi_value callback);

  bool CallsBackNow() override;
  void Abandon() override;

  // Port's lock held, a wait for the lines has seen a line error
  // (EV_ERR, EV_BREAK) now in the port's lineErrors: a read that waits for
  // its first byte ends with it.
  virtual void LineErrorSeenLocked() {}
  // Port's lock held: the bytes of a write that the driver has not been
  // handed yet (getQueued).
  virtual uint64_t UnsentLocked() const { return 0; }

 protected:
  enum class Queue { kNone, kRead, kOutput, kLines };

  Transfer(const TransferName& texts, std::shared_ptr<WindowsPort> port, Queue queue);

  // Request thread, once the request heads its queue: makes its calls and
  // waits until they have ended, leaving its failure recorded.
  virtual void Run() = 0;
  // Loop thread, just before the callback of a request that has not
  // failed: its last step, which may still record a failure (a read places
  // its bytes in the caller's Buffer). Throws nothing.
  virtual void Conclude() {}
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
  // Loop thread, port's lock held, at the call once the thread exists: what
  // the request does to the requests called before it.
  virtual void TakePlace() {}
  // Request thread, before the request waits for its turn (a flush of the
  // input purges it at once).
  virtual void BeforeTurn() {}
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
  bool StoppedLocked() const { return port->closing || stopped || abandoned; }

  // Port's lock held (a flush's TakePlace): stops every request of the
  // output queue called before this one that a flush ends.
  void StopOutputAhead();
  // Port's lock held (the TakePlace of a flush of the input): the reads note
  // that what they have taken is discarded, and a first byte in flight is
  // cancelled; until the purge is made (InputPurged) no read takes a byte.
  void MarkReadsFlushedLocked();
  // Request thread (a flush of the input): its purge is made.
  void InputPurged();
  // Request thread (a read): waits until no purge of the input is under
  // way; false when the request is stopped first.
  bool AwaitNoInputPurge();
  // Port's lock held (a close's TakePlace): the port is closing; the
  // requests that no thread has taken yet end at once. Returns the threads
  // that such requests had been handed, which close joins (once the port's
  // lock is released).
  std::vector<LetGoOfThread> MarkPortClosing();
  // Request thread (close): cancels what every request of the port has in
  // flight and waits until each has been handed to its loop. Afterwards
  // nothing of the port issues a call on the handle any more, and close,
  // handed to its loop after them, calls back after those of its own loop.
  void AwaitPortIdle();

  // Request thread: sleeps alertably until the operation in flight has run
  // its completion routine, which clears routinePending.
  void AwaitCompletion();
  // Request thread, an overlapped operation in flight without a completion
  // routine: waits for its end (GetOverlappedResult) and returns
  // ERROR_SUCCESS with its count, or the wait's failure. A wait that fails
  // while the operation goes on does not let go of it, since the system
  // writes into the OVERLAPPED and the operation's buffers when it ends: it
  // is cancelled and awaited until it has ended.
  DWORD AwaitOverlapped(DWORD& count);
  // The failure of call, under the label "<operation> (<call>)".
  void RecordCallFailure(const char* call, int32_t code) { FailAs(Label(call).c_str(), code); }
  // "<abortLabel>: Operation aborted".
  void RecordAborted();
  std::string Label(const char* call) const;
  // The request that issued an overlapped operation, from its hEvent.
  template <typename Issuer>
  static Issuer* FromOverlapped(LPOVERLAPPED overlapped) {
    return static_cast<Issuer*>(static_cast<Transfer*>(overlapped->hEvent));
  }

  const TransferName& texts;
  const std::shared_ptr<WindowsPort> port;
  OVERLAPPED overlapped = {};
  bool routinePending = false;  // an operation is issued and its routine has not run
  HANDLE wakeEvent = nullptr;   // what an InFlight::kWait waits for

 private:
  // The procedure of a TransferThread: serves what it is handed until it
  // is told to exit (transfer_thread.cc).
  static DWORD WINAPI ThreadMain(LPVOID thread);

  // Loop thread, port's lock released: the request could not start; it
  // calls back with that failure.
  static void NotStartedWith(std::unique_ptr<Transfer> transfer, const char* call, int32_t code);
  // Port's lock held: the request has ended; its loop calls it back.
  void HandOverLocked();
  // Loop thread: the request is served again by the thread that served it;
  // false when it has been stopped meanwhile.
  bool ServeAgain();
  // Its thread: waits for its turn, runs and hands the request to its loop.
  void Serve();

  std::deque<Transfer*>& OwnQueue() const { return port->queue.Of(lane); }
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
  // Whether it takes a place in a lane (not a close, nor a flush of the
  // input alone, which act at once).
  const bool inQueue;
  // Port's lock.
  bool stopped = false;     // a flush called after it has ended it
  bool abandoned = false;   // its environment is going away
  bool ended = false;       // stopped while it waited for a thread, and ended without one
  bool handedOver = false;  // handed to its loop, which calls it back
  InFlight inFlight = InFlight::kNone;
  bool cancelSent = false;  // for what is in flight now
  // The thread that serves it, from the call or from the request before it;
  // null while it waits for one, and once it has let go of it.
  TransferThread* thread = nullptr;
};

// The end of the entry of a function that starts a request of this pattern,
// once its arguments are checked: the lookup, then the request made with the
// port, the callback and its own values. Returns undefined.
template <typename Call, typename... Values>
Napi::Value StartOnPort(Napi::Env env, int64_t fd, const Napi::Function& callback, const TransferName& name,
                        const Values&... values) {
  if (auto port = FindPortOrRefuse(Ports(), env, fd, callback, name.request)) {
    Transfer::Start(env, std::make_unique<Call>(std::move(port), values...), callback);
  }
  return env.Undefined();
}

#endif  // CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
