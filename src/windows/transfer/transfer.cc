// The life of a request of the transfer pattern: start, thread, hand-over to
// its loop, callback and teardown. Its place among the port's other requests
// is in turns.cc.
#include "windows/transfer/transfer.h"

#include <string>

#include "frame/loop_context.h"

Transfer::Transfer(const TransferName& texts, std::shared_ptr<WindowsPort> port, Queue queue)
    : Request(texts.request),
      QueuePlace(queue == Queue::kRead ? Lane::kReads : queue == Queue::kLines ? Lane::kLines : Lane::kOutput),
      texts(texts),
      port(std::move(port)),
      inQueue(queue != Queue::kNone) {}

void Transfer::Start(Napi::Env env, std::unique_ptr<Transfer> transfer, napi_value callback) {
  // The loop of the calling environment: on a worker thread that is the
  // worker's own loop, so the callback runs on the thread that made the call.
  transfer->Begin(LoopContext::Of(env), callback);
  int32_t code = 0;
  bool taken = false;
  {
    // A thread takes the request only once it is queued and has taken its
    // place: both need this lock.
    std::lock_guard<std::mutex> guard(transfer->port->lock);
    taken = transfer->FindsThreadOfQueueLocked() || transfer->StartThreadLocked(code);
    if (taken) {
      if (transfer->inQueue) transfer->port->queue.Add(transfer.get());
      transfer->TakePlace();
    }
  }
  if (!taken) return NotStartedWith(std::move(transfer), "CreateThread", code);
  transfer.release();
}

void Transfer::NotStartedWith(std::unique_ptr<Transfer> transfer, const char* call, int32_t code) {
  transfer->RecordCallFailure(call, code);
  transfer->NotStarted();
  Transfer* ended = transfer.release();
  ended->handedOver = true;
  ended->context->Complete(ended);
}

void Transfer::Serve() {
  BeforeTurn();
  if (AwaitTurn()) {
    Run();
  } else {
    RecordAborted();
  }
  // Handed over without the port's lock, which the loop may want as soon as
  // it wakes; close waits until the hand-over is done.
  const std::shared_ptr<WindowsPort> held = port;
  {
    std::lock_guard<std::mutex> guard(held->lock);
    handedOver = true;
    ++held->handingOver;
  }
  // From here on the loop owns the request.
  context->CompleteOffLoop(this);
  --held->handingOver;
  if (held->closing) {
    std::lock_guard<std::mutex> guard(held->lock);
    held->changed.notify_all();
  }
}

void Transfer::HandOverLocked() {
  handedOver = true;
  // close waits for this.
  port->changed.notify_all();
  // From here on the loop owns the request.
  context->Complete(this);
}

void Transfer::AwaitCompletion() {
  routinePending = true;
  while (routinePending) SleepEx(INFINITE, TRUE);
}

void Transfer::RecordAborted() { FailAs(texts.abortLabel, ERROR_OPERATION_ABORTED); }

std::string Transfer::Label(const char* call) const { return std::string(texts.operation) + " (" + call + ")"; }

bool Transfer::CallsBackNow() {
  if (Discarded()) {
    if (ServeAgain()) return false;
    RecordAborted();
  }
  if (!failure.failed()) Conclude();
  return true;
}

bool Transfer::ServeAgain() {
  void* wakeAddress = nullptr;
  {
    std::lock_guard<std::mutex> guard(port->lock);
    if (!thread || StoppedLocked()) return false;
    handedOver = false;
    // The thread waits for its next request; the request still holds it.
    thread->next = this;
    ++thread->handovers;
    wakeAddress = &thread->handovers;
  }
  WakeByAddressSingle(wakeAddress);
  return true;
}

void Transfer::Abandon() {
  // From here no thread touches it: its own one, if any, goes on with the
  // next request of the queue, which may be another environment's.
  Withdraw();
  bool inLoopList = false;
  {
    std::lock_guard<std::mutex> guard(port->lock);
    inLoopList = handedOver;
  }
  // Otherwise its loop's list of ended requests disposes of it.
  if (!inLoopList) delete this;
}
