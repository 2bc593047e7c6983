// The life of a request of the transfer pattern: start, thread, finish,
// callback and teardown. Its place among the port's other requests is in
// turns.cc.
#include "windows/transfer/transfer.h"

#include <string>

#include "frame/failure_error.h"
#include "frame/loop_callback.h"
#include "frame/refused_request.h"

Transfer::Transfer(const TransferName& name, std::shared_ptr<WindowsPort> port, Queue queue,
                   const Napi::Function& callback)
    : name(name),
      port(std::move(port)),
      queue(queue),
      env(callback.Env()),
      callback(Napi::Persistent(callback)),
      context(callback.Env(), name.request.resourceName) {}

namespace {

// Function.prototype.call of the environment, looked up once (FunctionCall)
// and kept for its lifetime as the module's instance data.
struct EnvironmentCall {
  napi_ref call = nullptr;
};

// Loop thread: null when the environment refuses.
napi_value CallOf(napi_env env) {
  void* data = nullptr;
  napi_value call = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data) {
    napi_get_reference_value(env, static_cast<EnvironmentCall*>(data)->call, &call);
    return call;
  }
  try {
    call = FunctionCall(env);
  } catch (const Napi::Error&) {
    return nullptr;
  }
  auto* kept = new EnvironmentCall();
  if (napi_create_reference(env, call, 1, &kept->call) != napi_ok ||
      napi_set_instance_data(
          env, kept, [](napi_env, void* data, void*) { delete static_cast<EnvironmentCall*>(data); }, nullptr) !=
          napi_ok) {
    delete kept;
  }
  return call;
}

}  // namespace

void Transfer::Start(Napi::Env env, std::unique_ptr<Transfer> transfer) {
  // The loop of the calling environment: on a worker thread that is the
  // worker's own loop, so the callback runs on the thread that made the call.
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok) throw Napi::Error::New(env);

  auto* async = new uv_async_t;
  int status = uv_async_init(loop, async, Finish);
  if (status != 0) {
    delete async;
    return ReportNotStarted(std::move(transfer), "uv_async_init", status);
  }
  async->data = transfer.get();
  transfer->async = async;
  int32_t code = 0;
  bool taken = false;
  {
    // A thread takes the request only once it is queued and has taken its
    // place: both need this lock.
    std::lock_guard<std::mutex> guard(transfer->port->lock);
    taken = transfer->FindsThreadOfQueueLocked() || transfer->StartThreadLocked(code);
    if (taken) {
      if (transfer->queue != Queue::kNone) {
        transfer->OwnQueue().push_back(transfer.get());
        transfer->queued = true;
      }
      transfer->TakePlace();
    }
  }
  if (!taken) {
    uv_close(reinterpret_cast<uv_handle_t*>(async), FreeAsyncHandle);
    transfer->async = nullptr;
    return ReportNotStarted(std::move(transfer), "CreateThread", code);
  }
  // Without the hook a terminated worker would leave the handle on its loop.
  Transfer* started = transfer.release();
  napi_add_async_cleanup_hook(env, OnEnvTeardown, started, &started->cleanupHook);
}

void Transfer::ReportNotStarted(std::unique_ptr<Transfer> transfer, const char* call, int32_t code) {
  transfer->RecordCallFailure(call, code);
  transfer->NotStarted();
  RefuseRequest(transfer->callback.Value(), transfer->name.request, transfer->failure);
}

void Transfer::Serve() {
  uv_async_t* wake = async;
  if (AwaitTurn()) {
    Run();
  } else {
    RecordAborted();
  }
  // From here on the loop thread owns the request.
  uv_async_send(wake);
}

void Transfer::AwaitCompletion() {
  routinePending = true;
  while (routinePending) SleepEx(INFINITE, TRUE);
}

void Transfer::RecordFailure(const char* label, int32_t code) { RecordSystemFailure(failure, label, code); }

void Transfer::RecordAborted() { RecordFailure(name.abortLabel, ERROR_OPERATION_ABORTED); }

std::string Transfer::Label(const char* call) const { return std::string(name.operation) + " (" + call + ")"; }

size_t Transfer::SuccessArguments(napi_env callbackEnv, napi_value* arguments) {
  napi_get_null(callbackEnv, &arguments[0]);
  return 1;
}

void Transfer::Finish(uv_async_t* async) {
  auto* transfer = static_cast<Transfer*>(async->data);
  if (transfer->Discarded()) {
    if (transfer->ServeAgain()) return;
    transfer->RecordAborted();
  }
  uv_close(reinterpret_cast<uv_handle_t*>(async), FreeAsyncHandle);
  transfer->async = nullptr;
  // A close calls back once the requests it waits for have.
  if (transfer->after && transfer->after->before > 0) {
    transfer->after->lastEnded = true;
    return;
  }
  transfer->Report();
}

void Transfer::Report() {
  std::unique_ptr<Transfer> self(this);
  if (cleanupHook) napi_remove_async_cleanup_hook(cleanupHook);
  {
    std::lock_guard<std::mutex> guard(port->lock);
    reporting = true;
  }
  try {
    LoopScope scope(env);
    if (!failure.failed()) Conclude(Napi::Env(env));
    napi_value arguments[2];
    size_t count = failure.failed() ? FailureArguments(env, failure, name.request.withUndefined, arguments)
                                    : SuccessArguments(env, arguments);
    napi_value call = count > 0 ? CallOf(env) : nullptr;
    if (call) MakeLoopCallback(env, context, call, callback.Value(), count, arguments);
  } catch (const Napi::Error&) {
    // The environment is going away (a worker being terminated) and runs no
    // JavaScript any more: nobody is left to call back. Thrown on, the error
    // would leave this libuv callback and end the process.
  }
  // Let go after the callback: a request made in it finds the thread still
  // serving the queue and is taken by it; a thread that exits has only that
  // left to run, and the caller need not wait for it (under Wine an exit
  // takes a while).
  std::shared_ptr<CallbackOrder> order = std::move(before);
  self.reset();  // leaves its queue, which lets the next request go on
  if (order && --order->before == 0 && order->lastEnded && order->last) order->last->Report();
}

bool Transfer::ServeAgain() {
  void* wakeAddress = nullptr;
  {
    std::lock_guard<std::mutex> guard(port->lock);
    if (!thread || StoppedLocked()) return false;
    // The thread waits for its next request; the request still holds it.
    thread->next = this;
    ++thread->handovers;
    wakeAddress = &thread->handovers;
  }
  WakeByAddressSingle(wakeAddress);
  return true;
}

void Transfer::FreeAsyncHandle(uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); }

void Transfer::OnEnvTeardown(napi_async_cleanup_hook_handle hook, void* pending) {
  auto* transfer = static_cast<Transfer*>(pending);
  if (!transfer->async) {
    // Ended, its callback held back for requests that will not call back now.
    napi_remove_async_cleanup_hook(hook);
    delete transfer;
    return;
  }
  // From here no thread touches it: its own one, if any, goes on with the
  // next request of the queue, which may be another environment's.
  transfer->Withdraw();
  // A wake-up the thread has sent is dropped by the close; the loop goes on
  // running until the hook is removed.
  uv_close(reinterpret_cast<uv_handle_t*>(transfer->async), [](uv_handle_t* handle) {
    auto* closed = static_cast<Transfer*>(handle->data);
    napi_remove_async_cleanup_hook(closed->cleanupHook);
    delete closed;
    delete reinterpret_cast<uv_async_t*>(handle);
  });
}
