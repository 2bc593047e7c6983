// The record of one open port on Linux, kept in the process-wide port table
// from open until close takes it out, and held by every request on it.
//
// The port has two queues for the whole process, whatever thread a request
// comes from: its reads, and its output (writes, drains and breaks). Each
// request takes its place in its queue at the call, and only the head of a
// queue is served: the head write or read by its own loop's channel, the
// head drain or break by its own thread. So a write is whole, and a request
// acts on exactly those called before it. flush and close act at the call on
// what the queues hold then.
//
// Lock rules: `mutex` guards everything here but `fd`. Each read(2) and
// write(2) on the fd is made with it held, so nothing moves after flush or
// close has taken its decision. A request that ends is completed (handed to
// its loop) under the mutex when it leaves its queue, before the next head
// takes its turn, so the callbacks of one loop come in queue order. The
// mutex of a loop context may be taken while it is held, never the reverse.
//
// The fd's number: once close has closed the device, the system hands the
// number out again. Channels of other loops may still have it in their
// loop's poll set until their loop runs again (it may be busy in
// JavaScript, and close does not wait for it). So while any channel is left,
// close swaps the device out of the number for a file that never reports
// ready (the device is closed at once), and the last channel to leave closes
// the number. Threads that use the fd outside the mutex (drains, breaks, the
// worker pool's quick requests) are counted, and close waits for them: they
// are the module's own and end at once when told to.
#ifndef CORVANE_LINUX_LINUX_PORT_H_
#define CORVANE_LINUX_LINUX_PORT_H_

#include <napi.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/port_lookup.h"
#include "frame/port_table.h"
#include "linux/loop/request.h"

class Channel;
class LineRequest;
class LinuxPort;
class LoopContext;

// A request that takes its turn in one of a port's queues.
class QueuedRequest : public Request {
 public:
  enum class Kind { kWrite, kRead, kLine };
  QueuedRequest(const RequestName& name, Kind kind) : Request(name), kind(kind) {}

  // Loop thread, port's mutex held, a write or read that has begun: takes
  // its port and its loop's channel, which serves it. False when it has
  // ended at the call instead: close has taken the port out of the table
  // since the lookup found it (EBADF), or the channel could not be made.
  bool Join(LoopContext& context, std::shared_ptr<LinuxPort> port);
  // A write or read that waits in its queue leaves it and is disposed of.
  void Abandon() override;

  const Kind kind;
  std::shared_ptr<LinuxPort> port;
  // A write's or read's: the channel of its loop, which serves it.
  Channel* channel = nullptr;
  // In its queue (under the port's mutex).
  bool queued = false;
};

using RequestQueue = std::deque<QueuedRequest*>;

class LinuxPort {
 public:
  explicit LinuxPort(int fd) : fd(fd) {}

  const int fd;
  std::mutex mutex;
  // Notified when a queue's head changes, when close begins and when a
  // thread stops using the fd.
  std::condition_variable changed;
  // Set once, under the mutex, by close: no request starts any more.
  std::atomic<bool> closing{false};

  RequestQueue output;
  RequestQueue reads;
  std::vector<Channel*> channels;
  // Drains and breaks whose threads have not ended yet.
  std::vector<LineRequest*> lineRequests;
  // Threads using the fd outside the mutex.
  int threadUsers = 0;

  // Mutex held: queues the request at the end; true when it is the head.
  bool Enqueue(RequestQueue& queue, QueuedRequest* request);
  // Mutex held: the head of the queue has ended: it leaves, is completed,
  // and the next head takes its turn (server: the channel that serves now,
  // which needs no waking).
  void FinishHead(RequestQueue& queue, Channel* server = nullptr);
  // Mutex held: takes the request out of its queue wherever it is, without
  // completing it; the next head takes its turn if it was the head.
  void Remove(RequestQueue& queue, QueuedRequest* request);
  // Mutex held: ends every write of the output queue with code (flush and
  // close). Drains and breaks stay; close ends them through `closing`.
  void EndWrites(int code);
  // Mutex held: ends every read with code (close).
  void EndReads(int code);

  // A worker-pool request's calls (port_baton.h): use(fd) outside the
  // mutex, counted so that close waits for them; false, calling nothing,
  // once close has begun.
  template <typename Use>
  bool WhileOpen(Use use) {
    if (!BeginUse()) return false;
    use(fd);
    EndUse();
    return true;
  }

  // The close thread, once the transfers have ended: waits until no thread
  // uses the fd, then closes the device. Returns close(2)'s error code, or 0.
  int CloseDevice();
  // Loop thread, from a channel that leaves: closes the number if close
  // left that to the last channel.
  void ChannelLeft(Channel* channel);

 private:
  void TakeTurn(RequestQueue& queue, Channel* server);
  bool BeginUse();
  void EndUse();

  enum class Number { kOpen, kParking, kLastChannelCloses, kReleased };
  Number number = Number::kOpen;
};

// The ports open in this process, by fd.
PortTable<LinuxPort>& Ports();

// An fd that names no open port (port_lookup.h): "Bad file descriptor", the
// request ended at the call and called back later on this loop.
template <>
struct PortRefusal<LinuxPort> {
  static constexpr int32_t kClosedHandle = EBADF;
  static void Queue(Napi::Env env, napi_value callback, const RequestName& name, int32_t code);
};

#endif  // CORVANE_LINUX_LINUX_PORT_H_
