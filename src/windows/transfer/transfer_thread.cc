// The threads that serve the requests of a port: which request gets a new
// one, how a thread goes on from one request to the next, and its end.
//
// Under Wine a thread's creation and join cost about 1.35 ms, more than the
// rest of a small transfer; a thread handed on saves both for each request
// made back to back. It goes on only once the request before has called
// back, as the queue has it anyway, so a request never waits for a thread
// longer than it waits for its turn.
#include <algorithm>
#include <utility>

#include "windows/transfer/transfer.h"

void LetGoOfThread::operator()() const {
  if (wakeAddress) WakeByAddressSingle(wakeAddress);
  if (!join) return;
  WaitForSingleObject(join, INFINITE);
  CloseHandle(join);
}

// Between requests the thread waits on its count of handovers, without the
// port's lock. Under Wine that wait and its wake-up are futex calls, where a
// wait on an event or a condition variable of the C++ library is a call into
// the wineserver each way.
DWORD WINAPI Transfer::ThreadMain(LPVOID parameter) {
  auto* thread = static_cast<TransferThread*>(parameter);
  WindowsPort& port = *thread->port;
  for (;;) {
    Transfer* transfer = nullptr;
    uint32_t seen = 0;
    {
      std::lock_guard<std::mutex> guard(port.lock);
      if (thread->exit) break;
      transfer = std::exchange(thread->next, nullptr);
      thread->serving = transfer;
      seen = thread->handovers;
    }
    if (!transfer) {
      // Returns once the count differs from what was seen, or spuriously.
      WaitOnAddress(&thread->handovers, &seen, sizeof seen, INFINITE);
      continue;
    }
    transfer->Serve();
    // Whoever withdraws the request waits for this.
    thread->serving = nullptr;
    port.changed.notify_all();
  }
  // Told to exit: no request refers to the record any more.
  delete thread;
  ExitThread(0);
}

// A request behind one that has a thread is taken by that thread in turn,
// unless it has to act before its turn, or the port is closing: then it
// gets a thread of its own, which ends it at once.
bool Transfer::FindsThreadOfQueueLocked() const {
  if (!inQueue || ActsWhileQueued() || port->closing) return false;
  const std::deque<Transfer*>& own = OwnQueue();
  return std::any_of(own.begin(), own.end(), [](const Transfer* queued) { return queued->thread != nullptr; });
}

bool Transfer::StartThreadLocked(int32_t& code) {
  auto* made = new TransferThread(port);
  made->next = this;
  made->handle = CreateThread(nullptr, 0, ThreadMain, made, 0, nullptr);
  if (!made->handle) {
    code = LastSystemError();
    delete made;
    return false;
  }
  thread = made;
  return true;
}

// The next one is the first request behind it that is still to be served:
// those ended while they waited for a thread are passed over. When that one
// has a thread of its own, or there is none, the thread exits.
LetGoOfThread Transfer::LeaveQueueLocked() {
  LetGoOfThread letGo;
  Transfer* next = nullptr;
  if (queued) {
    std::deque<Transfer*>& own = OwnQueue();
    auto at = std::find(own.begin(), own.end(), this);
    auto waiting = std::find_if(std::next(at), own.end(), [](const Transfer* behind) { return !behind->ended; });
    if (waiting != own.end()) next = *waiting;
    port->queue.Remove(this);
  }
  if (thread) {
    // Handed to this request and not taken yet when a teardown withdraws it.
    thread->next = nullptr;
    if (next && !next->thread) {
      next->thread = thread;
      thread->next = next;
    } else {
      thread->exit = true;
      letGo.join = thread->handle;
    }
    ++thread->handovers;
    letGo.wakeAddress = &thread->handovers;
    thread = nullptr;
  }
  port->changed.notify_all();
  return letGo;
}
