#include "linux/port_record.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "linux/loop/channel.h"
#include "linux/loop/line_request.h"
#include "frame/loop_context.h"

PortTable<LinuxPort>& Ports() {
  // Never destroyed: requests may still finish on other threads at exit.
  static auto* ports = new PortTable<LinuxPort>();
  return *ports;
}

namespace {

// A file that never reports ready: an epoll instance that watches nothing.
// Made at the first close that needs it and kept; a number parked on it is
// as quiet as a closed one. Made again at the next such close when the
// process had no descriptor for it, so that a moment without descriptors
// costs only the closes made in that moment.
int ParkingFile() {
  static std::atomic<int> file{-1};
  int kept = file.load();
  if (kept >= 0) return kept;
  int made = epoll_create1(EPOLL_CLOEXEC);
  if (made < 0) return -1;
  // Two closes may make one at once: one is kept.
  if (file.compare_exchange_strong(kept, made)) return made;
  close(made);
  return kept;
}

// Puts the parking file under fd in place of the device, which closes the
// device (unless a call in flight still holds it) while the number stays
// taken. False when the parking file could not be made.
bool Park(int fd) {
  int parking = ParkingFile();
  if (parking < 0) return false;
  // EBUSY: an open elsewhere in the process is taking a number right now.
  while (dup3(parking, fd, O_CLOEXEC) < 0) {
    if (errno != EINTR && errno != EBUSY) return false;
  }
  return true;
}

}  // namespace

bool QueuedRequest::Join(LoopContext& loop, std::shared_ptr<LinuxPort> found) {
  port = std::move(found);
  if (port->closing) {
    RefuseAtCall(this, EBADF);
    return false;
  }
  int code = 0;
  channel = Channel::Of(loop, port, code);
  if (!channel) {
    EndAtCall(this, code);
    return false;
  }
  return true;
}

void QueuedRequest::Abandon() {
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    if (!queued) return;
    port->Remove(this);
    // Still in its loop's list, which disposes of it.
    if (handedOver) return;
  }
  Dispose();
}

bool LinuxPort::Enqueue(QueuedRequest* request) {
  request->handedOver = false;
  return queue.Add(request);
}

void LinuxPort::FinishHead(Lane lane, Channel* server) {
  QueuedRequest* head = queue.Head(lane);
  queue.Remove(head);
  head->handedOver = true;
  head->context->Complete(head);
  TakeTurn(lane, server);
}

void LinuxPort::Remove(QueuedRequest* request) {
  if (queue.Remove(request)) TakeTurn(request->lane, nullptr);
  // The last wait for the lines has gone: their thread need not wait on. (A
  // signal that comes before the thread is in its call is lost; the thread
  // then leaves at the next change, or at close, which interrupts it until
  // it has.)
  if (request->lane == Lane::kLines && !queue.Head(Lane::kLines)) InterruptLines();
}

void LinuxPort::TakeTurn(Lane lane, Channel* server) {
  QueuedRequest* head = queue.Head(lane);
  if (!head) return;
  if (lane == Lane::kLines) {
    if (!linesThreadRunning) StartLinesThread();
  } else if (head->kind == QueuedRequest::Kind::kLine) {
    if (!threadRunning) StartThread();
  } else if (head->channel != server) {
    head->channel->context.Wake(head->channel);
  }
}

void LinuxPort::EndWhere(Lane lane, int code, bool (*which)(const QueuedRequest& request)) {
  bool headChanged = queue.TakeWhere(
      lane, [&](QueuedRequest* request) { return request != serving && which(*request); },
      [&](QueuedRequest* request) {
        request->Fail(code);
        // A read back in its lane after a flush calls back from its loop's
        // list, where it still is.
        if (request->handedOver) return;
        request->handedOver = true;
        request->context->Complete(request);
      });
  if (serving && serving->lane == lane && which(*serving)) serving->Stop();
  if (headChanged) TakeTurn(lane, nullptr);
}

int LinuxPort::CloseDevice() {
  std::unique_lock<std::mutex> lock(mutex);
  // The line request that the port's thread serves ends with "Operation
  // canceled" (a break releases the line first), and the thread of the lines
  // lane leaves its wait: the module's own threads, which close may wait for.
  while (threadRunning || linesThreadRunning) {
    if (serving) serving->Interrupt();
    InterruptLines();
    changed.wait_for(lock, std::chrono::milliseconds(2));
  }
  if (channels.empty()) {
    number = Number::kReleased;
    lock.unlock();
    // Linux releases the number even when close reports an error.
    return close(fd) == 0 ? 0 : errno;
  }
  number = Number::kParking;
  lock.unlock();
  bool parked = Park(fd);
  lock.lock();
  if (!channels.empty()) {
    // Without a parking file the device stays open until the last channel
    // has left; only a process out of file descriptors gets there.
    number = Number::kLastChannelCloses;
    return 0;
  }
  number = Number::kReleased;
  lock.unlock();
  int code = close(fd) == 0 ? 0 : errno;
  return parked ? 0 : code;
}

void LinuxPort::ChannelLeft(Channel* channel) {
  bool closeNumber;
  {
    std::lock_guard<std::mutex> guard(mutex);
    channels.erase(std::find(channels.begin(), channels.end(), channel));
    closeNumber = channels.empty() && number == Number::kLastChannelCloses;
    if (closeNumber) number = Number::kReleased;
    changed.notify_all();
  }
  // The parking file: nothing waits here.
  if (closeNumber) close(fd);
}
