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
  if (after) after->last = nullptr;
  LetGoOfThread letGo;
  {
    std::lock_guard<std::mutex> guard(port->lock);
    letGo = LeaveQueueLocked();
  }
  letGo();
}

std::deque<Transfer*>& Transfer::OwnQueue() const { return queue == Queue::kRead ? port->reads : port->output; }

bool Transfer::AwaitTurn() {
  if (queue == Queue::kNone) return true;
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
  for (Transfer* ahead : port->output) {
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
  for (Transfer* read : port->reads) read->InputFlushedLocked();
  ++port->inputPurgesPending;
}

// Those with a thread end on it, as they see `closing`; close cancels what
// they have in flight (AwaitPortIdle).
void Transfer::MarkPortClosing() {
  port->closing = true;
  for (std::deque<Transfer*>* requests : {&port->reads, &port->output}) {
    for (Transfer* request : *requests) {
      if (!request->thread) request->EndWithoutThreadLocked();
    }
  }
  port->changed.notify_all();
}

// Not left to the thread of the request before it, which takes it only once
// that request has called back, on a loop that may be busy or blocked: close
// waits for no JavaScript, and a stopped request ends as soon as one with a
// thread of its own would.
void Transfer::EndWithoutThreadLocked() {
  if (ended) return;
  ended = true;
  RecordAborted();
  // From here on the loop thread owns the request.
  uv_async_send(async);
}

void Transfer::CallBackAfterThisThreadsRequests() {
  after = std::make_shared<CallbackOrder>();
  after->last = this;
  for (std::deque<Transfer*>* requests : {&port->reads, &port->output}) {
    for (Transfer* request : *requests) {
      if (request->env != env || request->reporting) continue;
      request->before = after;
      ++after->before;
    }
  }
}

void Transfer::AwaitPortIdle() {
  std::unique_lock<std::mutex> guard(port->lock);
  for (;;) {
    bool busy = false;
    bool repeatCancel = false;
    for (std::deque<Transfer*>* requests : {&port->reads, &port->output}) {
      for (Transfer* request : *requests) {
        if (request->inFlight == InFlight::kNone) continue;
        busy = true;
        repeatCancel = request->CancelLocked() || repeatCancel;
      }
    }
    if (!busy) return;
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
