// A request's place among the other requests of its port: its queue and its
// turn, the stops that close and flush make, and the cancels that end what a
// stopped request has in flight.
#include <algorithm>
#include <chrono>

#include "windows/cancel_io.h"
#include "windows/transfer/transfer.h"

namespace {

// How soon a cancel that may have come before its call is repeated.
constexpr std::chrono::milliseconds kRepeatCancel(10);

}  // namespace

Transfer::~Transfer() {
  LetGoOfThread letGo;
  {
    std::lock_guard<std::mutex> guard(port->lock);
    letGo = LeaveQueueLocked();
  }
  letGo();
}

bool Transfer::AwaitTurn() {
  if (!inQueue) return true;
  std::unique_lock<std::mutex> guard(port->lock);
  std::deque<Transfer*>& own = OwnQueue();
  for (;;) {
    if (StoppedLocked()) return false;
    if (own.front() == this) return true;
    // The requests ahead that a flush stopped may still have a call in
    // flight that its cancel came too early for.
    bool repeatCancel = false;
    for (Transfer* ahead : own) {
      if (ahead == this) break;
      if (ahead->stopped) repeatCancel = ahead->CancelLocked() || repeatCancel;
    }
    AwaitChange(guard, repeatCancel);
  }
}

void Transfer::StopOutputAhead() {
  for (Transfer* ahead : port->queue.Of(Lane::kOutput)) {
    if (ahead == this) break;
    if (!ahead->EndedByFlush()) continue;
    ahead->stopped = true;
    if (ahead->thread) {
      ahead->CancelLocked();
    } else {
      ahead->EndWithoutThreadLocked();
    }
  }
  port->changed.notify_all();
}

void Transfer::MarkReadsFlushedLocked() {
  for (Transfer* read : port->queue.Of(Lane::kReads)) read->InputFlushedLocked();
  ++port->inputPurgesPending;
}

void Transfer::InputPurged() {
  std::lock_guard<std::mutex> guard(port->lock);
  --port->inputPurgesPending;
  port->changed.notify_all();
}

bool Transfer::AwaitNoInputPurge() {
  std::unique_lock<std::mutex> guard(port->lock);
  port->changed.wait(guard, [&] { return StoppedLocked() || port->inputPurgesPending == 0; });
  return !StoppedLocked();
}

// Those that a thread serves end on it, as they see `closing`; close cancels
// what they have in flight (AwaitPortIdle). Those that no thread has taken
// yet end now, and a thread handed one and not started on it is told to
// exit; close joins it once it has closed the handle.
std::vector<LetGoOfThread> Transfer::MarkPortClosing() {
  port->closing = true;
  std::vector<LetGoOfThread> letGo;
  for (Lane lane : {Lane::kReads, Lane::kOutput, Lane::kLines}) {
    for (Transfer* request : port->queue.Of(lane)) {
      if (TransferThread* own = request->thread) {
        if (own->next != request) continue;
        own->next = nullptr;
        own->exit = true;
        ++own->handovers;
        letGo.push_back({&own->handovers, own->handle});
        request->thread = nullptr;
      }
      request->EndWithoutThreadLocked();
    }
  }
  port->changed.notify_all();
  return letGo;
}

// Not left to the thread of the request before it, which takes it only once
// that request has called back, on a loop that may be busy or blocked: close
// waits for no JavaScript, and a stopped request ends as soon as one with a
// thread of its own would.
void Transfer::EndWithoutThreadLocked() {
  if (ended) return;
  ended = true;
  RecordAborted();
  HandOverLocked();
}

void Transfer::AwaitPortIdle() {
  std::unique_lock<std::mutex> guard(port->lock);
  for (;;) {
    bool busy = false;
    bool repeatCancel = false;
    for (Lane each : {Lane::kReads, Lane::kOutput, Lane::kLines}) {
      for (Transfer* request : port->queue.Of(each)) {
        if (request->handedOver) continue;
        busy = true;
        repeatCancel = request->CancelLocked() || repeatCancel;
      }
    }
    if (!busy && port->handingOver == 0) return;
    AwaitChange(guard, repeatCancel);
  }
}

// A cancel that did not take is tried again until the operation ends: the
// system may lack CancelIoEx, refuse now and take later, or find nothing yet
// while the operation goes on (cancel_io.h).
bool Transfer::CancelLocked() {
  switch (inFlight) {
    case InFlight::kNone:
      return false;
    case InFlight::kOverlapped:
      if (!cancelSent) cancelSent = CancelPendingIo(port->handle, &overlapped);
      return !cancelSent;
    case InFlight::kCall:
      CancelThreadIo(thread->handle);
      return true;
    case InFlight::kWait:
      if (!cancelSent) cancelSent = SetEvent(wakeEvent) != 0;
      return !cancelSent;
  }
  return false;
}

DWORD Transfer::AwaitOverlapped(DWORD& count) {
  if (GetOverlappedResult(port->handle, &overlapped, &count, TRUE)) return ERROR_SUCCESS;
  const DWORD code = GetLastError();
  std::unique_lock<std::mutex> guard(port->lock);
  while (!HasOverlappedIoCompleted(&overlapped)) {
    CancelLocked();
    port->changed.wait_for(guard, kRepeatCancel);
  }
  return code;
}

void Transfer::AwaitChange(std::unique_lock<std::mutex>& guard, bool repeatCancel) {
  if (repeatCancel) {
    port->changed.wait_for(guard, kRepeatCancel);
  } else {
    port->changed.wait(guard);
  }
}

void Transfer::EndOfIo() {
  std::lock_guard<std::mutex> guard(port->lock);
  inFlight = InFlight::kNone;
  port->changed.notify_all();
}

bool Transfer::Stopped() {
  std::lock_guard<std::mutex> guard(port->lock);
  return StoppedLocked();
}

// The thread may be between two calls when a cancel arrives, so the cancel
// is repeated until the thread has let go.
void Transfer::Withdraw() {
  LetGoOfThread letGo;
  {
    std::unique_lock<std::mutex> guard(port->lock);
    abandoned = true;
    port->changed.notify_all();
    while (thread && thread->serving == this) {
      CancelLocked();
      port->changed.wait_for(guard, kRepeatCancel);
    }
    letGo = LeaveQueueLocked();
  }
  letGo();
}
