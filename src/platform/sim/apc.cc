// Asynchronous procedure calls. A completion routine is queued to the thread
// that issued the I/O and runs only there, inside an alertable SleepEx;
// never inside the issuing call, never on another thread.
#include <thread>

#include "platform/sim/state.h"

namespace corvane::sim {

std::shared_ptr<ApcQueue> CurrentApcQueue() {
  thread_local std::shared_ptr<ApcQueue> queue = std::make_shared<ApcQueue>();
  return queue;
}

// Lock held. Drops routines queued before the last Reset.
static bool HasCurrentApc(ApcQueue& queue) {
  while (!queue.items.empty() && queue.items.front().generation != S().generation) queue.items.pop_front();
  return !queue.items.empty();
}

}  // namespace corvane::sim

using namespace corvane::sim;

// As on Windows, an alertable sleep of any length returns WAIT_IO_COMPLETION
// as soon as it has run the routines queued to this thread (those queued
// while they run included); a sleep that is not alertable runs none.
CORVANE_SIM_API DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
  std::shared_ptr<ApcQueue> queue = CurrentApcQueue();
  Lock lock(S().mutex);
  Enter("SleepEx", {Num(dwMilliseconds), Num(bAlertable)});
  const auto deadline = DeadlineAfter(dwMilliseconds);
  if (!bAlertable) {
    ++S().blockedCalls;
    lock.unlock();
    if (deadline) {
      std::this_thread::sleep_until(*deadline);
    } else {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    lock.lock();
    --S().blockedCalls;
    return 0;
  }
  if (!WaitUntil(
          lock, [&] { return HasCurrentApc(*queue); }, deadline))
    return 0;
  while (HasCurrentApc(*queue)) {
    const Apc apc = queue->items.front();
    queue->items.pop_front();
    lock.unlock();
    apc.routine(apc.code, apc.count, apc.overlapped);
    lock.lock();
  }
  return WAIT_IO_COMPLETION;
}
