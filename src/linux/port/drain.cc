#include <sys/ioctl.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/failure_error.h"
#include "frame/entry_points.h"
#include "linux/port/drain_request.h"

namespace {

constexpr const char* kLabel = "Draining connection (tcdrain)";

// A real-time signal that neither Node.js nor libuv uses.
int DrainSignal() { return SIGRTMIN + 5; }

void OnDrainSignal(int) {}

void InstallDrainSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = OnDrainSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted ioctl returns EINTR
    sigaction(DrainSignal(), &action, nullptr);
  });
}

// A drain that cannot start reports its failure once, later, through the
// worker pool, with no system call on the fd.
class DrainBaton : public Baton {
 public:
  DrainBaton(const Napi::Function& callback, int code) : Baton(callback, "DrainBaton"), code(code) {}

  void Execute() override {
    RecordFailure(kLabel, code);
  }

 private:
  const int code;
};

}  // namespace

DrainRequest::DrainRequest(const std::shared_ptr<LinuxPort>& port, const Napi::Function& callback)
    : port(port), callback(Napi::Persistent(callback)), context(callback.Env(), "corvane:DrainRequest") {}

void DrainRequest::Start(Napi::Env env, const std::shared_ptr<LinuxPort>& port, const Napi::Function& callback) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok) throw Napi::Error::New(env);
  InstallDrainSignal();

  auto* request = new DrainRequest(port, callback);
  request->async = new uv_async_t;
  uv_async_init(loop, request->async, OnDone);
  request->async->data = request;

  int code = 0;
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    if (port->closing) {
      code = EBADF;
    } else {
      port->drains.push_back(request);
      code = pthread_create(&request->thread, nullptr, ThreadMain, request);
      if (code) port->drains.pop_back();
    }
  }
  if (code) {
    uv_close(reinterpret_cast<uv_handle_t*>(request->async), FreeHandle);
    delete request;
    (new DrainBaton(callback, code))->Queue();
    return;
  }
  napi_add_async_cleanup_hook(env, OnTeardown, request, &request->cleanupHook);
}

void DrainRequest::Interrupt() {
  canceled = true;
  pthread_kill(thread, DrainSignal());
}

void* DrainRequest::ThreadMain(void* arg) {
  auto* request = static_cast<DrainRequest*>(arg);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, DrainSignal());
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);

  int code = 0;
  for (;;) {
    if (request->canceled) {
      code = ECANCELED;
      break;
    }
    // tcdrain is this ioctl.
    if (ioctl(request->port->fd, TCSBRK, 1) == 0) break;
    if (errno != EINTR) {
      code = errno;
      break;
    }
  }
  if (code) RecordSystemFailure(request->failure, kLabel, code);

  LinuxPort& port = *request->port;
  {
    std::lock_guard<std::mutex> guard(port.mutex);
    auto& drains = port.drains;
    for (auto it = drains.begin(); it != drains.end(); ++it) {
      if (*it == request) {
        drains.erase(it);
        break;
      }
    }
    port.changed.notify_all();
  }
  // From here on the thread touches only the async handle.
  request->finished = true;
  uv_async_send(request->async);
  return nullptr;
}

void DrainRequest::OnDone(uv_async_t* handle) {
  auto* request = static_cast<DrainRequest*>(handle->data);
  pthread_join(request->thread, nullptr);
  napi_remove_async_cleanup_hook(request->cleanupHook);
  uv_close(reinterpret_cast<uv_handle_t*>(handle), FreeHandle);

  Napi::Env env = request->callback.Env();
  {
    Napi::HandleScope scope(env);
    napi_value error = request->failure.failed() ? FailureError(env, request->failure).Value() : env.Null();
    Napi::CallbackScope callbackScope(env, request->context);
    try {
      request->callback.Call(env.Undefined(), {error});
    } catch (const Napi::Error& thrown) {
      napi_fatal_exception(env, thrown.Value());
    }
  }
  delete request;
}

// The environment goes away: the drain ends without a callback.
void DrainRequest::OnTeardown(napi_async_cleanup_hook_handle hook, void* arg) {
  auto* request = static_cast<DrainRequest*>(arg);
  request->canceled = true;
  while (!request->finished) {
    pthread_kill(request->thread, DrainSignal());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pthread_join(request->thread, nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(request->async), FreeHandle);
  delete request;
  napi_remove_async_cleanup_hook(hook);
}

void DrainRequest::FreeHandle(uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); }

Napi::Value corvane::Drain(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();

  std::shared_ptr<LinuxPort> port = Ports().Find(fd);
  if (!port) {
    (new DrainBaton(callback, EBADF))->Queue();
  } else {
    DrainRequest::Start(env, port, callback);
  }
  return env.Undefined();
}
