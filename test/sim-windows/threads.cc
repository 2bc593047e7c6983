// Threads, completion routines, events and waits. A simulated thread is a
// real detached pthread; its handle is signalled when the procedure returns
// or calls ExitThread. A completion routine is queued to the thread that
// issued the I/O and runs only there, inside an alertable SleepEx; never
// inside the issuing call, never on another thread.
#include <pthread.h>

#include <functional>
#include <memory>

#include "sim-windows/state.h"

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
void FinishThread() {
  std::shared_ptr<ThreadObject> self = std::move(t_self);
  if (!self) return;
  Lock lock(S().mutex);
  self->finished = true;
  --S().runningThreads;
  if (self->closed) --S().liveThreads;
  S().changed.notify_all();
}

void* ThreadMain(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  t_self = start->thread;
  {
    Lock lock(S().mutex);
    const uint64_t heldAs = start->thread->heldAs;
    WaitUntil(lock, [heldAs] { return heldAs <= S().releasedThreads; });
  }
  start->procedure(start->parameter);
  FinishThread();
  return nullptr;
}

// Lock held. Drops routines queued before the last Reset.
bool HasCurrentApc(ApcQueue& queue) {
  while (!queue.empty() && queue.front().generation != S().generation) queue.pop_front();
  return !queue.empty();
}

}  // namespace

const ThreadObject* CurrentThreadObject() { return t_self.get(); }

void HoldThreadStarts(bool hold, bool releaseHeld) {
  Lock lock(S().mutex);
  S().holdThreadStarts = hold;
  if (!hold && releaseHeld) S().releasedThreads = S().heldThreads;
  S().changed.notify_all();
}

void HoldRoutines(bool hold) {
  Lock lock(S().mutex);
  S().holdRoutines = hold;
  S().changed.notify_all();
}

std::shared_ptr<ApcQueue> CurrentApcQueue() {
  thread_local std::shared_ptr<ApcQueue> queue = std::make_shared<ApcQueue>();
  return queue;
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
    Fail(*fault);
    return nullptr;
  }
  if (dwCreationFlags != 0 || lpThreadId != nullptr) Unsupported("CreateThread", "with creation flags or a thread id");
  auto thread = std::make_shared<ThreadObject>();
  thread->number = ++S().madeThreads;
  if (S().holdThreadStarts) thread->heldAs = ++S().heldThreads;
  const uint64_t value = AddHandle(thread);
  auto* start = new ThreadStart{thread, lpStartAddress, lpParameter};
  pthread_t id;
  if (pthread_create(&id, nullptr, ThreadMain, start) != 0) {
    delete start;
    S().handles.erase(value);
    Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_detach(id);
  ++S().runningThreads;
  ++S().liveThreads;
  return HandleOf(value);
}

CORVANE_SIM_API void WINAPI ExitThread(DWORD dwExitCode) {
  {
    Lock lock(S().mutex);
    Enter("ExitThread", {Num(dwExitCode)});
  }
  FinishThread();
  pthread_exit(nullptr);
}

// The module waits for its own threads and for events it made, with or
// without a time-out; the time-out is real time.
CORVANE_SIM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  Lock lock(S().mutex);
  if (auto fault = Enter("WaitForSingleObject", {Ptr(hHandle), Num(dwMilliseconds)})) {
    Fail(*fault);
    return WAIT_FAILED;
  }
  std::function<bool()> signalled;
  if (auto thread = FindHandle<ThreadObject>(hHandle, Kind::kThread)) {
    signalled = [thread] { return thread->finished; };
  } else if (auto event = FindHandle<EventObject>(hHandle, Kind::kEvent)) {
    signalled = [event] { return event->signalled; };
  } else {
    if (S().handles.count(HandleValue(hHandle)) != 0) {
      Unsupported("WaitForSingleObject", "on an object neither a thread nor an event");
    }
    Fail(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::optional<Clock::time_point> deadline;
  if (dwMilliseconds != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
  return WaitUntil(lock, signalled, deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// As on Windows, the sleep returns WAIT_IO_COMPLETION as soon as it has run
// the routines queued to this thread, those queued while they run included.
CORVANE_SIM_API DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
  std::shared_ptr<ApcQueue> queue = CurrentApcQueue();
  Lock lock(S().mutex);
  Enter("SleepEx", {Num(dwMilliseconds), Num(bAlertable)});
  if (dwMilliseconds != INFINITE || !bAlertable) Unsupported("SleepEx", "other than alertable without end");
  WaitUntil(lock, [&] { return !S().holdRoutines && HasCurrentApc(*queue); });
  while (!S().holdRoutines && HasCurrentApc(*queue)) {
    const Apc apc = queue->front();
    queue->pop_front();
    lock.unlock();
    apc.routine(apc.code, apc.count, apc.overlapped);
    lock.lock();
  }
  return WAIT_IO_COMPLETION;
}

// As on Windows the wait may return before the value changes (here when any
// address is woken); a caller looks again. Only 4-byte values, without end:
// what the module waits on.
CORVANE_SIM_API BOOL WINAPI WaitOnAddress(volatile void* Address, PVOID CompareAddress, size_t AddressSize,
                                          DWORD dwMilliseconds) {
  Lock lock(S().mutex);
  Enter("WaitOnAddress", {Ptr(const_cast<void*>(Address)), Num(AddressSize), Num(dwMilliseconds)});
  if (AddressSize != sizeof(uint32_t) || dwMilliseconds != INFINITE) {
    Unsupported("WaitOnAddress", "other than on 4 bytes without end");
  }
  const auto* value = static_cast<volatile uint32_t*>(Address);
  const uint32_t undesired = *static_cast<const uint32_t*>(CompareAddress);
  const uint64_t wakes = S().addressWakes;
  WaitUntil(lock, [&] { return __atomic_load_n(value, __ATOMIC_SEQ_CST) != undesired || S().addressWakes != wakes; });
  return TRUE;
}

CORVANE_SIM_API void WINAPI WakeByAddressSingle(PVOID Address) {
  Lock lock(S().mutex);
  Enter("WakeByAddressSingle", {Ptr(Address)});
  ++S().addressWakes;
  S().changed.notify_all();
}

CORVANE_SIM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                           LPCSTR lpName) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CreateEventA", {Num(bManualReset), Num(bInitialState), Text(lpName)})) {
    Fail(*fault);
    return nullptr;
  }
  if (!bManualReset || bInitialState || lpName != nullptr) {
    Unsupported("CreateEventA", "other than a manual-reset event, unsignalled, without a name");
  }
  return HandleOf(AddHandle(std::make_shared<EventObject>()));
}

CORVANE_SIM_API BOOL WINAPI SetEvent(HANDLE hEvent) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetEvent", {Ptr(hEvent)})) return Fail(*fault);
  auto event = FindHandle<EventObject>(hEvent, Kind::kEvent);
  if (!event) return Fail(ERROR_INVALID_HANDLE);
  event->signalled = true;
  S().changed.notify_all();
  return TRUE;
}
