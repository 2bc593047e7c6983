#include "frame/loop_context.h"

#include <thread>

#include "frame/loop_callback.h"

#include "frame/request.h"

LoopContext& LoopContext::Of(Napi::Env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data) return *static_cast<LoopContext*>(data);
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok) throw Napi::Error::New(env);
  napi_value call = FunctionCall(env);
  std::shared_ptr<LoopContext> context(new LoopContext(env, loop));
  if (!context->Init()) throw Napi::Error::New(env, "corvane: the event loop refused a handle");
  napi_create_reference(env, call, 1, &context->callFunction);
  context->self = context;
  napi_set_instance_data(env, context.get(), nullptr, nullptr);
  napi_add_async_cleanup_hook(env, OnTeardown, context.get(), &context->teardownHook);
  return *context;
}

namespace {

// The context of the environment whose loop runs on the calling thread; null
// on every other thread. The module's own threads that are no loop's
// complete through CompleteOffLoop, which does not look here: under
// mingw-w64 a thread's identity and its thread_local variables go through
// winpthreads, which sets up a record, with a dozen calls into Wine's server,
// for a thread it did not start (a Windows transfer thread) at its first use.
thread_local const LoopContext* t_loopContext = nullptr;

}  // namespace

LoopContext::LoopContext(napi_env env, uv_loop_t* loop) : environment(env), uvLoop(loop) { t_loopContext = this; }

bool LoopContext::OnLoopThread() const { return t_loopContext == this; }

LoopContext::~LoopContext() = default;

bool LoopContext::Init() {
  // Only a loop that is being closed refuses these.
  if (uv_async_init(uvLoop, &async, OnAsync) != 0) return false;
  async.data = this;
  uv_unref(reinterpret_cast<uv_handle_t*>(&async));
  uv_check_init(uvLoop, &check);
  check.data = this;
  uv_idle_init(uvLoop, &idle);
  idle.data = this;
  openHandles = 3;
  return true;
}

void LoopContext::Adopt(Request* request) {
  request->previousOutstanding = nullptr;
  request->nextOutstanding = outstanding;
  if (outstanding) outstanding->previousOutstanding = request;
  outstanding = request;
  if (outstandingCount++ == 0) uv_ref(reinterpret_cast<uv_handle_t*>(&async));
}

void LoopContext::RemoveOutstanding(Request* request) {
  if (request->previousOutstanding) {
    request->previousOutstanding->nextOutstanding = request->nextOutstanding;
  } else {
    outstanding = request->nextOutstanding;
  }
  if (request->nextOutstanding) request->nextOutstanding->previousOutstanding = request->previousOutstanding;
  request->previousOutstanding = request->nextOutstanding = nullptr;
  if (--outstandingCount == 0) uv_unref(reinterpret_cast<uv_handle_t*>(&async));
}

namespace {

void Append(Request*& head, Request*& tail, Request* request) {
  request->nextEnded = nullptr;
  if (tail) {
    tail->nextEnded = request;
  } else {
    head = request;
  }
  tail = request;
}

}  // namespace

Request* LoopContext::TakeEnded() {
  Request* head = localHead;
  Request* tail = localTail;
  localHead = localTail = nullptr;
  // A request that another thread ends meanwhile wakes the loop again.
  if (shared.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(mutex);
    if (endedHead) {
      if (tail) {
        tail->nextEnded = endedHead;
      } else {
        head = endedHead;
      }
      endedHead = endedTail = nullptr;
    }
    shared.store(false, std::memory_order_relaxed);
  }
  return head;
}

Request* LoopContext::TakeSpare(std::vector<Request*>& spares) {
  if (spares.empty()) return nullptr;
  Request* spare = spares.back();
  spares.pop_back();
  return spare;
}

bool LoopContext::KeepSpare(std::vector<Request*>& spares, Request* request) {
  constexpr size_t kMaxSpares = 8;
  if (gone || !OnLoopThread() || spares.size() >= kMaxSpares) return false;
  spares.push_back(request);
  return true;
}

void LoopContext::Complete(Request* request) {
  if (!gone && OnLoopThread()) {
    if (shared.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> guard(mutex);
      Append(endedHead, endedTail, request);
    } else {
      Append(localHead, localTail, request);
    }
    // Callbacks that are running take it in their next round.
    if (!running) Check(true);
    return;
  }
  CompleteOffLoop(request);
}

void LoopContext::CompleteOffLoop(Request* request) {
  std::unique_lock<std::mutex> lock(mutex);
  if (gone) {
    lock.unlock();
    request->Dispose();
    return;
  }
  Append(endedHead, endedTail, request);
  shared.store(true, std::memory_order_release);
  // The wake-up is sent without the mutex, which the loop takes as soon as
  // it wakes; the teardown closes the handle only once no sender is left.
  senders.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  uv_async_send(&async);
  senders.fetch_sub(1, std::memory_order_release);
}

void LoopContext::Wake(LoopClient* client) {
  client->woken = true;
  std::unique_lock<std::mutex> lock(mutex);
  if (gone) return;
  senders.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  uv_async_send(&async);
  senders.fetch_sub(1, std::memory_order_release);
}

void LoopContext::RemoveClient(LoopClient* client) {
  for (auto it = clients.begin(); it != clients.end(); ++it) {
    if (*it == client) {
      clients.erase(it);
      return;
    }
  }
}

void LoopContext::Check(bool on) {
  if (on == checking) return;
  checking = on;
  // The loop does not block in its poll phase while ended requests wait.
  if (on) {
    uv_check_start(&check, OnCheck);
    uv_idle_start(&idle, [](uv_idle_t*) {});
  } else {
    uv_check_stop(&check);
    uv_idle_stop(&idle);
  }
}

void LoopContext::RunCallbacks() {
  napi_value call = nullptr;
  running = true;
  for (int round = 0; round < kCallbackRounds; ++round) {
    Request* ended = TakeEnded();
    if (!ended) break;
    if (!call) napi_get_reference_value(environment, callFunction, &call);
    // A callback may end more requests: they join the next round.
    while (ended) {
      Request* request = ended;
      ended = request->nextEnded;
      if (!request->CallsBackNow()) continue;
      RemoveOutstanding(request);
      request->CallBack(call);
      request->Dispose();
    }
  }
  running = false;
  // The check phase is for what has ended on this thread and waits; what
  // other threads end wakes the loop through the async handle.
  Check(localHead != nullptr);
}

void LoopContext::OnAsync(uv_async_t* handle) {
  auto* context = static_cast<LoopContext*>(handle->data);
  LoopScope scope(context->environment);
  // A client may leave the list while it is served.
  std::vector<LoopClient*> woken;
  for (LoopClient* client : context->clients) {
    if (client->woken.exchange(false)) woken.push_back(client);
  }
  for (LoopClient* client : woken) client->OnWake();
  context->RunCallbacks();
}

void LoopContext::OnCheck(uv_check_t* handle) {
  auto* context = static_cast<LoopContext*>(handle->data);
  LoopScope scope(context->environment);
  context->RunCallbacks();
}

void LoopContext::OnTeardown(napi_async_cleanup_hook_handle, void* arg) {
  auto* context = static_cast<LoopContext*>(arg);
  // No callback can run any more. The JavaScript of every request goes
  // first, since the threads that still hold some may dispose of them at any
  // time once gone is set.
  for (Request* request = context->outstanding; request; request = request->nextOutstanding) {
    request->ReleaseJavaScript();
  }
  Request* request = context->outstanding;
  context->outstanding = nullptr;
  context->outstandingCount = 0;
  while (request) {
    Request* next = request->nextOutstanding;
    request->previousOutstanding = request->nextOutstanding = nullptr;
    request->Abandon();
    request = next;
  }
  {
    std::lock_guard<std::mutex> guard(context->mutex);
    context->gone = true;
  }
  t_loopContext = nullptr;
  // A wake-up still being sent finishes before the handle may be closed.
  while (context->senders.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  Request* ended = context->TakeEnded();
  while (ended) {
    Request* next = ended->nextEnded;
    ended->Dispose();
    ended = next;
  }
  // No spare is kept from here on.
  for (Request* spare : context->spareWrites) spare->Dispose();
  for (Request* spare : context->spareReads) spare->Dispose();
  context->spareWrites.clear();
  context->spareReads.clear();
  napi_delete_reference(context->environment, context->callFunction);
  context->callFunction = nullptr;
  std::vector<LoopClient*> clients = context->clients;
  for (LoopClient* client : clients) client->Detach();
  uv_close(reinterpret_cast<uv_handle_t*>(&context->async), OnHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(&context->check), OnHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(&context->idle), OnHandleClosed);
}

void LoopContext::OnHandleClosed(uv_handle_t* handle) {
  auto* context = static_cast<LoopContext*>(handle->data);
  if (--context->openHandles > 0) return;
  napi_remove_async_cleanup_hook(context->teardownHook);
  // Requests that threads still run may hold the context a little longer.
  context->self.reset();
}
