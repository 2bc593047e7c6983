#include "frame/loop_context.h"

#include <algorithm>
#include <thread>

#include "frame/loop_callback.h"
#include "frame/request.h"
#include "frame/runtime.h"

LoopContext& LoopContext::Of(Napi::Env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) == napi_ok && data) return *static_cast<LoopContext*>(data);
  uv_loop_t* loop = nullptr;
  if (ChosenLoopPath() == LoopPath::kLibuv && napi_get_uv_event_loop(env, &loop) != napi_ok) {
    throw Napi::Error::New(env);
  }
  napi_value call = FunctionCall(env);
  std::shared_ptr<LoopContext> context(new LoopContext(env, loop));
  context->signal = MakeLoopSignal(*context);
  if (!context->signal->Open()) throw Napi::Error::New(env, "corvane: the event loop refused a handle");
  napi_create_reference(env, call, 1, &context->callFunction);
  context->self = context;
  napi_set_instance_data(env, context.get(), nullptr, nullptr);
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

void LoopContext::Adopt(Request* request) {
  request->previousOutstanding = nullptr;
  request->nextOutstanding = outstanding;
  if (outstanding) outstanding->previousOutstanding = request;
  outstanding = request;
  if (request->keepsLoopAlive && outstandingCount++ == 0) signal->Hold(true);
}

void LoopContext::RemoveOutstanding(Request* request) {
  if (request->previousOutstanding) {
    request->previousOutstanding->nextOutstanding = request->nextOutstanding;
  } else {
    outstanding = request->nextOutstanding;
  }
  if (request->nextOutstanding) request->nextOutstanding->previousOutstanding = request->previousOutstanding;
  request->previousOutstanding = request->nextOutstanding = nullptr;
  if (request->keepsLoopAlive && --outstandingCount == 0) signal->Hold(false);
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
    if (!running) Waiting(true);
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
  // it wakes; the teardown closes the signal only once no sender is left.
  senders.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  signal->Wake();
  senders.fetch_sub(1, std::memory_order_release);
}

void LoopContext::Wake(LoopClient* client) {
  client->woken = true;
  std::unique_lock<std::mutex> lock(mutex);
  if (gone) return;
  senders.fetch_add(1, std::memory_order_relaxed);
  lock.unlock();
  signal->Wake();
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

void LoopContext::Waiting(bool on) {
  if (on == waiting) return;
  waiting = on;
  signal->Waiting(on);
}

void LoopContext::RunCallbacks() {
  napi_value call = nullptr;
  const bool onePerCall = signal->OneCallbackPerCall();
  running = true;
  for (int round = 0; round < kCallbackRounds && !(onePerCall && calledBack); ++round) {
    Request* ended = TakeEnded();
    if (!ended) break;
    if (!call) napi_get_reference_value(environment, callFunction, &call);
    // A callback may end more requests: they join the next round.
    while (ended) {
      if (onePerCall && calledBack) {
        PutBack(ended);
        break;
      }
      Request* request = ended;
      ended = request->nextEnded;
      if (!request->CallsBackNow()) continue;
      RemoveOutstanding(request);
      request->CallBack(call);
      request->Dispose();
      calledBack = true;
    }
  }
  running = false;
  // What has ended on this thread and waits, and what was left for the next
  // call of the signal, is the signal's to call back later; what other
  // threads end wakes the loop.
  Waiting(false);
  if (localHead || (onePerCall && shared.load(std::memory_order_acquire))) Waiting(true);
}

void LoopContext::PutBack(Request* ended) {
  Request* tail = ended;
  while (tail->nextEnded) tail = tail->nextEnded;
  tail->nextEnded = localHead;
  localHead = ended;
  if (!localTail) localTail = tail;
}

void LoopContext::OnSignal() {
  LoopScope scope(environment);
  calledBack = false;
  // One woken client at a time, the list looked at afresh after each: one
  // may make others leave it and go (the poll thread's report runs the
  // callbacks of what it ended, and a callback may close a port). Each is
  // served once; one woken again meanwhile has sent the next signal.
  std::vector<LoopClient*> served;
  for (bool again = true; again;) {
    again = false;
    for (LoopClient* client : clients) {
      if (std::find(served.begin(), served.end(), client) != served.end()) continue;
      if (client->woken.exchange(false)) {
        served.push_back(client);
        client->OnWake();
        again = true;
        break;
      }
    }
  }
  RunCallbacks();
}

void LoopContext::OnCheck() {
  LoopScope scope(environment);
  RunCallbacks();
}

bool LoopContext::MayDestroyAsyncContexts() const {
  return !tearingDown || ChosenLoopPath() == LoopPath::kLibuv;
}

void LoopContext::TearDown() {
  tearingDown = true;
  // No callback can run any more. The JavaScript of every request goes
  // first, since the threads that still hold some may dispose of them at any
  // time once gone is set.
  for (Request* request = outstanding; request; request = request->nextOutstanding) {
    request->ReleaseJavaScript();
  }
  Request* request = outstanding;
  outstanding = nullptr;
  outstandingCount = 0;
  while (request) {
    Request* next = request->nextOutstanding;
    request->previousOutstanding = request->nextOutstanding = nullptr;
    request->Abandon();
    request = next;
  }
  {
    std::lock_guard<std::mutex> guard(mutex);
    gone = true;
  }
  t_loopContext = nullptr;
  // A wake-up still being sent finishes before the signal may be closed.
  while (senders.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  Request* ended = TakeEnded();
  while (ended) {
    Request* next = ended->nextEnded;
    ended->Dispose();
    ended = next;
  }
  // No spare is kept from here on.
  for (Request* spare : spareWrites) spare->Dispose();
  for (Request* spare : spareReads) spare->Dispose();
  spareWrites.clear();
  spareReads.clear();
  napi_delete_reference(environment, callFunction);
  callFunction = nullptr;
  std::vector<LoopClient*> detaching = clients;
  for (LoopClient* client : detaching) client->Detach();
  signal->Close();
}
