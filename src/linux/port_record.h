// The record of one open port on Linux, kept in the process-wide port table
// from open until close takes it out, and held by every request on it.
//
// The port's requests take their places in its one queue at the call,
// whatever thread makes them (frame/request_queue.h has the rules). The head
// write or read of a lane is served by the channel of its own loop; the head
// line request of the output (drain, break, set, update, get, getBaudRate)
// by the port's thread, which runs while line requests head the output and
// exits when the head is a write or nothing is left: the line requests that
// wait behind a write hold no thread, and those of a port share one. The
// waits of the lines lane share the thread of that lane (port/wait_lines.cc),
// which runs while the lane holds any. flush, getQueued and close act at the
// call on what the queue holds then.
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
// the number. The port's thread uses the fd outside the mutex; close waits
// for it, and for the thread of the lines lane: they are the module's own
// and end at once when told to.
#ifndef CORVANE_LINUX_PORT_RECORD_H_
#define CORVANE_LINUX_PORT_RECORD_H_

#include <napi.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/port_lookup.h"
#include "frame/port_table.h"
#include "frame/request_queue.h"
#include "frame/request.h"
#include "linux/transfer/marked_stream.h"

class Channel;
class LineRequest;
class LinuxPort;
class LoopContext;
class ReadRequest;

// A request that takes its turn in its port's queue.
class QueuedRequest : public Request, public QueuePlace {
 public:
  // kLineWait: a wait for the modem lines (port/wait_lines.cc), in the lane
  // of its own.
  enum class Kind { kWrite, kRead, kLine, kLineWait };
  QueuedRequest(const RequestName& name, Kind kind) : Request(name), QueuePlace(LaneOf(kind)), kind(kind) {}

  // Loop thread, port's mutex held, a write or read that has begun: takes
  // its port and its loop's channel, which serves it. False when it has
  // ended at the call instead: close has taken the port out of the table
  // since the lookup found it (EBADF), or the channel could not be made.
  bool Join(LoopContext& context, std::shared_ptr<LinuxPort> port);
  // A write or read that waits in its queue leaves it and is disposed of.
  void Abandon() override;
  // Whether a flush of the output ends it while it waits: the writes, the
  // drains and the breaks called before the flush, not set, update, get or
  // getBaudRate.
  virtual bool EndedByFlush() const { return kind == Kind::kWrite; }

  const Kind kind;
  std::shared_ptr<LinuxPort> port;
  // A write's or read's: the channel of its loop, which serves it.
  Channel* channel = nullptr;
  // Ended and handed to its loop, whose list holds it until its callback
  // (port's mutex): a read that reads on after a flush is in its lane again
  // meanwhile, and is served only once its loop has passed it.
  bool handedOver = false;

 private:
  static Lane LaneOf(Kind kind) {
    return kind == Kind::kRead ? Lane::kReads : kind == Kind::kLineWait ? Lane::kLines : Lane::kOutput;
  }
};

// The interrupt counters of CTS, DSR, RI and DCD, and what the thread of the
// lines lane knows of them at the last report (port/wait_lines.cc).
struct LineCounters {
  int cts = 0, dsr = 0, rng = 0, dcd = 0;
  bool operator!=(const LineCounters& other) const {
    return cts != other.cts || dsr != other.dsr || rng != other.rng || dcd != other.dcd;
  }
};
struct LinesSeen {
  bool modemLines = true;  // until TIOCMIWAIT is refused
  bool counted = true;     // until TIOCGICOUNT is refused
  bool known = false;
  LineCounters counters;
  int bits = 0;  // TIOCMGET's input lines
};

class LinuxPort : public std::enable_shared_from_this<LinuxPort> {
 public:
  explicit LinuxPort(int fd) : fd(fd) {}

  const int fd;
  std::mutex mutex;
  // Notified when a queue's head changes, when close begins and when a
  // thread stops using the fd.
  std::condition_variable changed;
  // Set once, under the mutex, by close: no request starts any more.
  std::atomic<bool> closing{false};

  RequestQueue<QueuedRequest> queue;
  std::vector<Channel*> channels;
  // The port's thread (line_request.h): running, and the line request it
  // serves now.
  bool threadRunning = false;
  pthread_t thread = {};
  LineRequest* serving = nullptr;
  // The reads that have taken bytes and not yet called back: a flush of the
  // input sends them back to read on.
  std::vector<ReadRequest*> takenReads;
  // What the reads take: the device's bytes with their line errors apart.
  MarkedStream input;
  // The thread that waits for the modem lines while the lines lane holds a
  // wait (port/wait_lines.cc): running, inside a call that blocks.
  bool linesThreadRunning = false;
  bool linesInCall = false;
  pthread_t linesThread = {};
  LinesSeen linesSeen;

  // Mutex held: queues the request at its place; true when it is the head.
  bool Enqueue(QueuedRequest* request);
  // Mutex held: the head of the lane has ended: it leaves, is completed, and
  // the next head takes its turn (server: the channel that serves now, which
  // needs no waking).
  void FinishHead(Lane lane, Channel* server = nullptr);
  // Mutex held: takes the request out of its lane wherever it is, without
  // completing it; the next head takes its turn if it was the head.
  void Remove(QueuedRequest* request);
  // Mutex held: ends every request of the lane for which which(request)
  // holds with code, in call order; a line request that the port's thread
  // serves is stopped instead, and ends on that thread.
  void EndWhere(Lane lane, int code, bool (*which)(const QueuedRequest& request));
  // Mutex held: the next head of the lane takes its turn.
  void TakeTurn(Lane lane, Channel* server);
  // Mutex held, a flush of the input: the taken reads go back to their
  // places and read on (transfer/read.cc).
  void SendBackTakenReads();

  // The close thread, once the transfers have ended: waits until the port's
  // thread has let go of the fd, then closes the device. Returns close(2)'s
  // error code, or 0.
  int CloseDevice();
  // Loop thread, from a channel that leaves: closes the number if close
  // left that to the last channel.
  void ChannelLeft(Channel* channel);

 private:
  // Mutex held: starts the port's thread for the line request at the head
  // of the output; line_request.cc.
  void StartThread();
  // Mutex held: starts the thread of the lines lane, or ends its waits when
  // none can be had; port/wait_lines.cc.
  void StartLinesThread();
  // Mutex held: wakes the thread of the lines lane from a call that blocks;
  // the caller repeats it until the thread has left the call.
  void InterruptLines();

  enum class Number { kOpen, kParking, kLastChannelCloses, kReleased };
  Number number = Number::kOpen;
};

// The ports open in this process, by fd.
PortTable<LinuxPort>& Ports();

// An fd that names no open port (port_lookup.h): "Bad file descriptor".
template <>
struct PortRefusal<LinuxPort> {
  static constexpr int32_t kClosedHandle = EBADF;
};

#endif  // CORVANE_LINUX_PORT_RECORD_H_
