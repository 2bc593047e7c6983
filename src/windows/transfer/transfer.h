// The transfer pattern that write and read share.
//
// Each call gets a request, a libuv async handle and a thread of its own. The
// thread issues overlapped I/O with a completion routine and sleeps alertably
// until the transfer has ended; the routine runs on that thread alone. The
// thread then wakes the loop through the async handle and exits. On the loop
// thread the finishing step joins the thread, closes the handle, calls the
// callback and frees the request.
//
// Ownership: the loop thread fills the request and hands it over by creating
// the thread; the thread owns it until the loop thread has joined it. The
// request keeps the Buffer and the callback referenced until the callback has
// run: the Buffer's memory is used in place.
//
// When the environment goes away first (a worker thread that is terminated),
// its teardown cancels the transfer, joins the thread and frees the request
// without calling back.
#ifndef CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
#define CORVANE_WINDOWS_TRANSFER_TRANSFER_H_

#include <napi.h>
#include <uv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/system_error.h"
#include "windows/windows_api.h"

class Transfer {
 public:
  virtual ~Transfer() = default;

  // Loop thread: starts the transfer. Exactly one callback follows, also
  // when the thread cannot be started.
  static void Start(Napi::Env env, std::unique_ptr<Transfer> transfer);

  // Loop thread: calls the callback once; error is null on success.
  void CallBack(Napi::Env env, napi_value error);

 protected:
  // operation names the transfer in failure texts ("Writing to COM port"),
  // resourceName in the host's async tracking.
  Transfer(const char* operation, const char* resourceName, int32_t fd, const Napi::Buffer<uint8_t>& buffer,
           const Napi::Function& callback);

  // Transfer thread: issues the I/O and sleeps until it has ended, leaving
  // errorText set on failure.
  virtual void Run() = 0;
  // Loop thread: the callback's arguments; error is null on success.
  virtual std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) = 0;

  // Sleeps alertably until the I/O in flight has run its completion routine.
  void AwaitCompletion();
  void RecordFailure(const char* label, DWORD code);
  // "<operation> (<call>)".
  std::string Label(const char* call) const;
  HANDLE Handle() const { return HandleFromFd(fd); }
  // The request that issued an overlapped operation, from its hEvent.
  template <typename Request>
  static Request* FromOverlapped(LPOVERLAPPED overlapped) {
    return static_cast<Request*>(static_cast<Transfer*>(overlapped->hEvent));
  }

  const int32_t fd;
  uint8_t* const bufferData;
  const uint64_t bufferLength;
  OVERLAPPED overlapped = {};
  bool inFlight = false;  // an operation is issued and its routine has not run
  bool complete = false;
  ErrorText errorText = {};

 private:
  static DWORD WINAPI ThreadMain(LPVOID asyncHandle);
  static void Finish(uv_async_t* async);
  static void FreeAsyncHandle(uv_handle_t* handle);
  static void OnEnvTeardown(napi_async_cleanup_hook_handle hook, void* transfer);
  static void ReportStartFailure(Napi::Env env, std::unique_ptr<Transfer> transfer, const char* call,
                                 int32_t code);

  const char* const operation;
  HANDLE thread = nullptr;
  uv_async_t* async = nullptr;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  Napi::ObjectReference buffer;
  Napi::FunctionReference callback;
  Napi::AsyncContext context;
};

#endif  // CORVANE_WINDOWS_TRANSFER_TRANSFER_H_
