// One write or read on a port: what the loop thread needs to move its bytes
// on a non-blocking fd and to call back once.
//
// A transfer is made on the loop thread of the calling environment, queued
// on that loop's channel for the port, stepped there whenever the fd is
// ready, and called back and freed there. It never runs on another thread.
#ifndef CORVANE_LINUX_TRANSFER_TRANSFER_H_
#define CORVANE_LINUX_TRANSFER_TRANSFER_H_

#include <napi.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/system_error.h"

class Transfer {
 public:
  virtual ~Transfer() = default;

  // Moves what the fd takes or gives now, without waiting. True once the
  // transfer has ended, with a failure text recorded if it failed; after
  // that every call answers true at once.
  bool Step(int fd) {
    if (!ended) ended = Advance(fd);
    return ended;
  }

  // Ends the transfer with "<label>: <text for code>" unless it has ended.
  void End(int code);

  // Calls the callback once, in the request's async context. An exception
  // that the callback throws is handed to the process as uncaught.
  void CallBack(napi_env env);

  // Calls back with a failure through the worker pool, for a transfer that
  // found no port to queue on: the callback still comes later, never inside
  // the call.
  static void FailLater(Napi::Env env, std::unique_ptr<Transfer> transfer, int code);

  // Writes only: the number of the write on its port, in call order.
  uint64_t number = 0;

 protected:
  // label names the operation in failure texts ("Writing to port (write)"),
  // resourceName the request in the host's async tracking.
  Transfer(const Napi::Function& callback, const char* label, const char* resourceName);

  virtual bool Advance(int fd) = 0;
  // The callback's arguments; error is null on success.
  virtual std::vector<napi_value> Arguments(Napi::Env env, napi_value error) = 0;

  // Records "<label>: <text for code>"; returns true, for Advance to return.
  bool Fail(int code);
  // Records "<label>: <text>" with the code a program sees for it.
  bool Fail(const char* text, int code);

  const char* const label;

 private:
  bool ended = false;
  Failure failure;
  Napi::FunctionReference callback;
  Napi::AsyncContext context;
};

#endif  // CORVANE_LINUX_TRANSFER_TRANSFER_H_
