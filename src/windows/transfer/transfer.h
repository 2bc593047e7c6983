// The pattern that write, read and drain share: requests on a port that may
// wait without limit, so each runs on a thread of its own, never on the
// host's worker pool.
//
// Each call gets a request, a libuv async handle and a thread. The call puts
// the request at the end of its port's queue (reads in one, writes and drains
// in the other); the thread waits until the request is the queue's head,
// issues its I/O with the port's lock held (see port_record.h), sleeps
// alertably until the I/O has ended (completion routines run on that thread
// alone), wakes the loop through the async handle and exits. On the loop
// thread the finishing step calls the callback, joins the thread and frees
// the request, which lets the next request of the queue go on: the requests
// of one queue are served one at a time and call back in call order.
//
// Requests work on memory of their own (a write's copy of the caller's
// bytes, a read's bytes until the finishing step places them), so nothing
// that JavaScript does to its Buffer meanwhile can reach the thread.
//
// Ownership: the loop thread fills the request and hands it over by creating
// the thread; the thread owns it until it has sent the wake-up, the loop
// thread after that.
//
// When close begins first, a request that has not issued its I/O yet ends
// with its abort text and one in flight is cancelled. When the environment
// goes away first (a worker thread that is terminated), its teardown cancels
// the request, joins the thread and frees the request without calling back.
#ifndef CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
#define CORVANE_WINDOWS_TRANSFER_TRANSFER_H_

#include <napi.h>
#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/system_error.h"
#include "windows/port_record.h"
#include "windows/windows_api.h"

class Transfer {
 public:
  // Takes the request out of its port's queue.
  virtual ~Transfer();

  // Loop thread: starts the transfer. Exactly one callback follows, also
  // when the thread cannot be started.
  static void Start(Napi::Env env, std::unique_ptr<Transfer> transfer);

  // Loop thread: calls the callback once; error is null on success.
  void InvokeCallback(Napi::Env env, napi_value error);

 protected:
  enum class Queue { kRead, kOutput };

  // operation names the transfer in failure texts ("Writing to COM port"),
  // resourceName in the host's async tracking, abortLabel the failure that
  // close's abort is reported with ("Writing to COM port (GetOverlappedResult)").
  Transfer(const char* operation, const char* resourceName, const char* abortLabel,
           std::shared_ptr<WindowsPort> port, Queue queue, const Napi::Function& callback);

  // Transfer thread, once the request is the head of its queue: issues the
  // I/O and sleeps until it has ended, leaving its failure recorded.
  virtual void Run() = 0;
  // Loop thread: the callback's arguments; error is null on success.
  virtual std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) = 0;

  // Transfer thread: runs issue(handle) with the port's lock held and
  // returns true, unless close has begun or the environment is going away:
  // then it returns false and issues nothing. issue returns whether it left
  // I/O in flight; the thread then counts as busy on the port until
  // EndOfIo(), and close waits for that.
  template <typename Issue>
  bool IssueOnPort(Issue issue) {
    std::lock_guard<std::mutex> guard(port->lock);
    if (port->closing || abandoned) return false;
    if (issue(port->handle)) port->busyThreads.push_back(thread);
    return true;
  }
  // Transfer thread: the I/O left in flight by IssueOnPort has ended.
  void EndOfIo();

  // Sleeps alertably until the I/O in flight has run its completion routine.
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
  const std::shared_ptr<WindowsPort> port;
  OVERLAPPED overlapped = {};
  bool inFlight = false;  // an operation is issued and its routine has not run
  bool complete = false;
  Failure failure;

 private:
  static DWORD WINAPI ThreadMain(LPVOID asyncHandle);
  static void Finish(uv_async_t* async);
  static void FreeAsyncHandle(uv_handle_t* handle);
  static void OnEnvTeardown(napi_async_cleanup_hook_handle hook, void* transfer);
  static void ReportStartFailure(Napi::Env env, std::unique_ptr<Transfer> transfer, const char* call,
                                 int32_t code);

  std::deque<Transfer*>& OwnQueue() const;
  // Transfer thread: waits until the request heads its queue; false when
  // close or the teardown came first.
  bool AwaitTurn();
  // Teardown: makes the thread end soon, whatever it waits for.
  void Abandon();

  const char* const operation;
  const char* const abortLabel;
  const Queue queue;
  bool queued = false;     // in its port's queue; guarded by the port's lock
  bool abandoned = false;  // guarded by the port's lock
  HANDLE thread = nullptr;
  uv_async_t* async = nullptr;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  Napi::FunctionReference callback;
  Napi::AsyncContext context;
};

#endif  // CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
