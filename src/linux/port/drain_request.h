// drain(fd, callback): waits until everything written has left the port.
//
// tcdrain can wait as long as flow control holds the output, so it waits on
// a thread of its own, neither on the event loop nor on the worker pool,
// whose few threads the other requests share. close ends it: the thread is
// interrupted with a signal whose handler does nothing, installed without
// SA_RESTART, so tcdrain returns EINTR and the drain ends with
// "Operation canceled".
#ifndef CORVANE_LINUX_PORT_DRAIN_REQUEST_H_
#define CORVANE_LINUX_PORT_DRAIN_REQUEST_H_

#include <napi.h>
#include <pthread.h>
#include <uv.h>

#include <atomic>
#include <memory>

#include "frame/system_error.h"
#include "linux/linux_port.h"

class DrainRequest {
 public:
  // Loop thread: registers the drain on the port and starts its thread.
  // Exactly one callback follows, on this loop.
  static void Start(Napi::Env env, const std::shared_ptr<LinuxPort>& port, const Napi::Function& callback);

  // Any thread, with the port's mutex held while the drain is in its list:
  // makes the drain end with "Operation canceled".
  void Interrupt();

 private:
  DrainRequest(const std::shared_ptr<LinuxPort>& port, const Napi::Function& callback);

  static void* ThreadMain(void* request);
  static void OnDone(uv_async_t* handle);
  static void OnTeardown(napi_async_cleanup_hook_handle hook, void* request);
  static void FreeHandle(uv_handle_t* handle);

  const std::shared_ptr<LinuxPort> port;
  std::atomic<bool> canceled{false};
  std::atomic<bool> finished{false};
  pthread_t thread = {};
  uv_async_t* async = nullptr;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  Failure failure;
  Napi::FunctionReference callback;
  Napi::AsyncContext context;
};

#endif  // CORVANE_LINUX_PORT_DRAIN_REQUEST_H_
