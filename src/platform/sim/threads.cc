// Threads, events and waits. A simulated thread is a real detached pthread;
// its handle is signalled when the procedure returns or calls ExitThread.
#include <pthread.h>

#include <memory>

#include "platform/sim/state.h"

namespace corvane::sim {
namespace {

struct ThreadStart {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE procedure;
  LPVOID parameter;
};

// The record of the simulated thread running here; null on other threads.
thread_local std::shared_ptr<ThreadObject> t_self;

// Signals the end of the calling thread. Afterwards the thread touches
// nothing of the simulator: a joiner may close the handle at once.
void FinishThread(DWORD code) {
  std::shared_ptr<ThreadObject> self = std::move(t_self);
  if (!self) return;
  Lock lock(S().mutex);
  self->finished = true;
  self->exitCode = code;
  --S().runningThreads;
  if (self->closed) --S().liveThreads;
  S().changed.notify_all();
}

void* ThreadMain(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  t_self = start->thread;
  {
    Lock lock(S().mutex);
    WaitUntil(
        lock, [] { return !S().holdThreadStarts; }, std::nullopt);
  }
  const DWORD code = start->procedure(start->parameter);
  FinishThread(code);
  return nullptr;
}

}  // namespace

const ThreadObject* CurrentThreadObject() { return t_self.get(); }

void HoldThreadStarts(bool hold) {
  Lock lock(S().mutex);
  S().holdThreadStarts = hold;
  S().changed.notify_all();
}

void SignalEvent(uint64_t value) {
  auto event = FindHandle<EventObject>(HandleOf(value), Kind::kEvent);
  if (!event) return;
  event->signalled = true;
  S().changed.notify_all();
}

void UnsignalEvent(uint64_t value) {
  auto event = FindHandle<EventObject>(HandleOf(value), Kind::kEvent);
  if (event) event->signalled = false;
}

}  // namespace corvane::sim

using namespace corvane::sim;

// The stack size is logged but not applied: the default stack suits the
// sanitizers, which need more than a Windows default of 1 MB may give.
CORVANE_SIM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t dwStackSize,
                                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CreateThread", {Num(static_cast<int64_t>(dwStackSize)), Num(dwCreationFlags)})) {
    SetLastError(*fault);
    return nullptr;
  }
  // Suspended creation and the other flags are not simulated.
  if (lpStartAddress == nullptr || dwCreationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  const uint64_t value = AddHandle(thread);
  auto* start = new ThreadStart{thread, lpStartAddress, lpParameter};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const int failed = pthread_create(&id, &attributes, ThreadMain, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete start;
    S().handles.erase(value);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ++S().runningThreads;
  ++S().liveThreads;
  if (lpThreadId != nullptr) *lpThreadId = static_cast<DWORD>(value);
  return HandleOf(value);
}

CORVANE_SIM_API void WINAPI ExitThread(DWORD dwExitCode) {
  {
    Lock lock(S().mutex);
    Enter("ExitThread", {Num(dwExitCode)});
  }
  FinishThread(dwExitCode);
  pthread_exit(nullptr);
}

CORVANE_SIM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  Lock lock(S().mutex);
  if (auto fault = Enter("WaitForSingleObject", {Ptr(hHandle), Num(dwMilliseconds)})) {
    SetLastError(*fault);
    return WAIT_FAILED;
  }
  const auto deadline = DeadlineAfter(dwMilliseconds);
  if (auto thread = FindHandle<ThreadObject>(hHandle, Kind::kThread)) {
    return WaitUntil(
               lock, [&] { return thread->finished; }, deadline)
               ? WAIT_OBJECT_0
               : kWaitTimeout;
  }
  if (auto event = FindHandle<EventObject>(hHandle, Kind::kEvent)) {
    if (!WaitUntil(
            lock, [&] { return event->signalled; }, deadline))
      return kWaitTimeout;
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

// Named events are not simulated: the name is logged and otherwise ignored.
CORVANE_SIM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                           LPCSTR lpName) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CreateEventA", {Num(bManualReset), Num(bInitialState), Text(lpName)})) {
    SetLastError(*fault);
    return nullptr;
  }
  return HandleOf(AddHandle(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE)));
}
