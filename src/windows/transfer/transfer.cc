#include "windows/transfer/transfer.h"

#include <algorithm>
#include <string>

#include "frame/baton.h"
#include "frame/failure_error.h"
#include "windows/cancel_io.h"

namespace {

// Where no async handle could be made, the failure still reaches the callback
// once and asynchronously, through the worker pool.
class StartFailureBaton : public Baton {
 public:
  StartFailureBaton(const Napi::Function& callback, std::unique_ptr<Transfer> transfer, const Failure& failure)
      : Baton(callback, "TransferStartFailure"), transfer(std::move(transfer)), startFailure(failure) {}

  void Execute() override { SetError(startFailure.text); }
  void OnError(const Napi::Error&) override {
    Napi::HandleScope scope(Env());
    transfer->InvokeCallback(Env(), FailureError(Env(), startFailure).Value());
  }

 private:
  std::unique_ptr<Transfer> transfer;
  const Failure startFailure;
};

}  // namespace

Transfer::Transfer(const char* operation, const char* resourceName, const char* abortLabel,
                   std::shared_ptr<WindowsPort> port, Queue queue, const Napi::Function& callback)
    : port(std::move(port)),
      operation(operation),
      abortLabel(abortLabel),
      queue(queue),
      callback(Napi::Persistent(callback)),
      context(callback.Env(), resourceName) {}

Transfer::~Transfer() {
  std::lock_guard<std::mutex> guard(port->lock);
  if (!queued) return;
  std::deque<Transfer*>& own = OwnQueue();
  own.erase(std::find(own.begin(), own.end(), this));
  port->changed.notify_all();
}

std::deque<Transfer*>& Transfer::OwnQueue() const { return queue == Queue::kRead ? port->reads : port->output; }

void Transfer::Start(Napi::Env env, std::unique_ptr<Transfer> transfer) {
  // The loop of the calling environment: on a worker thread that is the
  // worker's own loop, so the callback runs on the thread that made the call.
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok) throw Napi::Error::New(env);

  auto* async = new uv_async_t;
  int status = uv_async_init(loop, async, Finish);
  if (status != 0) {
    delete async;
    return ReportStartFailure(env, std::move(transfer), "uv_async_init", status);
  }
  async->data = transfer.get();
  Transfer* started = transfer.release();
  started->async = async;
  // Without the hook a terminated worker would leave the handle on its loop.
  napi_add_async_cleanup_hook(env, OnEnvTeardown, started, &started->cleanupHook);
  {
    // Queued in call order; the thread handle is stored before the thread
    // can take its turn, which needs this lock.
    std::lock_guard<std::mutex> guard(started->port->lock);
    started->OwnQueue().push_back(started);
    started->queued = true;
    started->thread = CreateThread(nullptr, 0, ThreadMain, async, 0, nullptr);
  }
  if (!started->thread) {
    // No thread to join: the finishing step reports the failure.
    started->RecordCallFailure("CreateThread", LastSystemError());
    uv_async_send(async);
  }
}

DWORD WINAPI Transfer::ThreadMain(LPVOID asyncHandle) {
  auto* async = static_cast<uv_async_t*>(asyncHandle);
  auto* transfer = static_cast<Transfer*>(async->data);
  if (transfer->AwaitTurn()) {
    transfer->Run();
  } else {
    transfer->RecordAborted();
  }
  // From here on the loop thread owns the request.
  uv_async_send(async);
  ExitThread(0);
}

bool Transfer::AwaitTurn() {
  std::unique_lock<std::mutex> guard(port->lock);
  std::deque<Transfer*>& own = OwnQueue();
  port->changed.wait(guard, [&] { return port->closing || abandoned || own.front() == this; });
  return !port->closing && !abandoned;
}

void Transfer::EndOfIo() {
  std::lock_guard<std::mutex> guard(port->lock);
  std::vector<HANDLE>& busy = port->busyThreads;
  busy.erase(std::find(busy.begin(), busy.end(), thread));
  port->changed.notify_all();
}

void Transfer::AwaitCompletion() {
  inFlight = true;
  while (inFlight) SleepEx(INFINITE, TRUE);
}

void Transfer::RecordFailure(const char* label, int32_t code) { RecordSystemFailure(failure, label, code); }

void Transfer::RecordAborted() { RecordFailure(abortLabel, ERROR_OPERATION_ABORTED); }

std::string Transfer::Label(const char* call) const { return std::string(operation) + " (" + call + ")"; }

void Transfer::Finish(uv_async_t* async) {
  std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(async->data));
  if (transfer->cleanupHook) napi_remove_async_cleanup_hook(transfer->cleanupHook);
  uv_close(reinterpret_cast<uv_handle_t*>(async), FreeAsyncHandle);
  {
    Napi::Env env = transfer->callback.Env();
    Napi::HandleScope scope(env);
    napi_value error = nullptr;
    if (transfer->failure.failed()) error = FailureError(env, transfer->failure).Value();
    transfer->InvokeCallback(env, error);
  }
  // Joined after the callback: the thread has only its exit left to run, and
  // the caller need not wait for it.
  if (transfer->thread) {
    WaitForSingleObject(transfer->thread, INFINITE);
    CloseHandle(transfer->thread);
  }
}  // frees the request, which lets the next one of its queue go on

void Transfer::FreeAsyncHandle(uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); }

void Transfer::Abandon() {
  std::lock_guard<std::mutex> guard(port->lock);
  abandoned = true;
  port->changed.notify_all();
  // A closing port's handle may already be closed; close has cancelled its I/O.
  if (!port->closing) CancelPendingIo(port->handle, &overlapped);
  CancelThreadIo(thread);
}

void Transfer::OnEnvTeardown(napi_async_cleanup_hook_handle, void* pending) {
  auto* transfer = static_cast<Transfer*>(pending);
  if (transfer->thread) {
    // The thread may be between two operations when a cancel arrives, so
    // cancel until it has ended.
    do {
      transfer->Abandon();
    } while (WaitForSingleObject(transfer->thread, 10) != WAIT_OBJECT_0);
    CloseHandle(transfer->thread);
  }
  // A wake-up the thread has sent is dropped by the close; the loop goes on
  // running until the hook is removed.
  uv_close(reinterpret_cast<uv_handle_t*>(transfer->async), [](uv_handle_t* handle) {
    auto* closed = static_cast<Transfer*>(handle->data);
    napi_remove_async_cleanup_hook(closed->cleanupHook);
    delete closed;
    delete reinterpret_cast<uv_async_t*>(handle);
  });
}

void Transfer::InvokeCallback(Napi::Env env, napi_value error) {
  std::vector<napi_value> arguments = CallbackArguments(env, error);
  // Inside a host callback scope, so that promises settled by the callback
  // continue when it returns; the receiver stays undefined.
  Napi::CallbackScope scope(env, context);
  try {
    callback.Call(env.Undefined(), arguments);
  } catch (const Napi::Error& thrown) {
    // The callback threw: report it as uncaught, as the host does for its own.
    napi_fatal_exception(env, thrown.Value());
  }
}

void Transfer::ReportStartFailure(Napi::Env env, std::unique_ptr<Transfer> transfer, const char* call,
                                  int32_t code) {
  transfer->RecordCallFailure(call, code);
  Napi::Function callback = transfer->callback.Value();
  Failure failure = transfer->failure;
  (new StartFailureBaton(callback, std::move(transfer), failure))->Queue();
}
