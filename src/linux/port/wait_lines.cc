// waitLines(fd, callback): calls back once, at the next change of CTS, DSR,
// DCD or RI, with { cts, dsr, dcd, ri }. The waits sit in the port's lines
// lane, which nothing else waits for, and one change ends all of them.
//
// They share one thread per port, which runs while the lane holds a wait:
// TIOCMIWAIT, which blocks in the driver until a line changes, and the
// interrupt counters (TIOCGICOUNT), taken at the first call and at each
// report, so that a change between two waits (a program waits again in its
// callback) ends the next wait at once instead of being missed. (A change in
// the moment between that look and the entry into TIOCMIWAIT shows with the
// next change only: the driver takes its own look at its entry.) A device
// without modem lines (a pseudo-terminal refuses both requests) has nothing
// that changes: its waits last until close, or until the device goes away (a
// hang-up on the descriptor, through poll(2)), which ends them with EIO, as a
// driver's TIOCMIWAIT ends at an unplug. close, and
// the teardown of the last wait's environment, wake the thread from its call
// with the module's interrupt signal (loop/line_request.h).
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>

#include "frame/call_arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/loop_context.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"
#include "linux/port/modem_lines.h"

namespace {

const RequestName kWaitLines = {"corvane:WaitLinesRequest", "Waiting for line changes (TIOCMIWAIT)"};

constexpr int kInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;

class WaitLinesRequest : public InputLinesRequest<QueuedRequest> {
 public:
  WaitLinesRequest() : ResultRequest(kWaitLines, Kind::kLineWait) {}
  using ResultRequest::result;
};

// What one wait of the thread came to: the lines after a change, a failure,
// or an interruption (close, or no wait left), after which it looks again.
struct LineChange {
  int code = 0;
  bool interrupted = false;
  InputLines lines;
};

// The lines as they stand, which seen keeps as those of the last report.
LineChange LinesNow(int fd, LinesSeen& seen) {
  LineChange change;
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) {
    change.code = errno;
    return change;
  }
  seen.bits = bits & kInputLines;
  change.lines = InputLinesOf(static_cast<uint32_t>(bits), kModemLineBits);
  return change;
}

LineChange Interrupted() {
  LineChange change;
  change.interrupted = true;
  return change;
}

// The lines' counters now; false for a driver that keeps none.
bool CountLines(int fd, LineCounters& counters) {
  struct serial_icounter_struct now = {};
  if (ioctl(fd, TIOCGICOUNT, &now) != 0) return false;
  counters = {now.cts, now.dsr, now.rng, now.dcd};
  return true;
}

void TakeLinesBaseline(int fd, LinesSeen& seen) {
  seen.counted = CountLines(fd, seen.counters);
  int bits = 0;
  seen.bits = ioctl(fd, TIOCMGET, &bits) == 0 ? bits & kInputLines : 0;
  seen.known = true;
}

// Whether the lines have changed since the last report (or the baseline):
// the counters moved, or, for a driver without counters, the lines differ.
bool MovedSinceSeen(int fd, LinesSeen& seen) {
  if (seen.counted) {
    LineCounters now;
    if (!CountLines(fd, now)) return seen.counted = false;
    bool moved = now != seen.counters;
    seen.counters = now;
    return moved;
  }
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0 && (bits & kInputLines) != seen.bits;
}

// The thread's wait, without the port's mutex; seen is the port's record of
// the lines at the last report, which only this thread touches while it
// runs.
LineChange AwaitChange(int fd, LinesSeen& seen) {
  if (seen.modemLines) {
    // The baseline was taken at the first call (WaitLines).
    if (MovedSinceSeen(fd, seen)) return LinesNow(fd, seen);
    if (ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(kInputLines)) == 0) {
      if (seen.counted) CountLines(fd, seen.counters);
      return LinesNow(fd, seen);
    }
    if (errno == EINTR) return Interrupted();
    if (errno != ENOTTY && errno != EINVAL) {
      LineChange failed;
      failed.code = errno;
      return failed;
    }
    seen.modemLines = false;
  }
  // No modem lines: only the device's end ends the wait.
  struct pollfd watched = {fd, 0, 0};
  LineChange ended;
  if (poll(&watched, 1, -1) < 0) {
    if (errno == EINTR) return Interrupted();
    ended.code = errno;
  } else {
    ended.code = (watched.revents & POLLNVAL) != 0 ? EBADF : EIO;
  }
  return ended;
}

// Mutex held: every wait of the lane ends with the change.
void EndWaits(LinuxPort& port, const LineChange& change, const char* syscall = nullptr) {
  port.queue.TakeWhere(
      Lane::kLines, [](QueuedRequest*) { return true; },
      [&](QueuedRequest* request) {
        auto* wait = static_cast<WaitLinesRequest*>(request);
        if (change.code) {
          wait->Fail(change.code, syscall);
        } else {
          wait->result = change.lines;
        }
        wait->handedOver = true;
        wait->context->Complete(wait);
      });
}

void* LinesThreadMain(void* held) {
  BlockAllButInterrupt();
  std::unique_ptr<std::shared_ptr<LinuxPort>> keep(static_cast<std::shared_ptr<LinuxPort>*>(held));
  LinuxPort& port = **keep;
  std::unique_lock<std::mutex> lock(port.mutex);
  while (!port.closing && port.queue.Head(Lane::kLines)) {
    port.linesInCall = true;
    lock.unlock();
    LineChange change = AwaitChange(port.fd, port.linesSeen);
    lock.lock();
    port.linesInCall = false;
    port.changed.notify_all();
    // close has ended the waits already.
    if (change.interrupted || port.closing) continue;
    EndWaits(port, change);
  }
  port.linesThreadRunning = false;
  port.changed.notify_all();
  return nullptr;
}

}  // namespace

void LinuxPort::StartLinesThread() {
  // The thread holds the port until it exits.
  auto* held = new std::shared_ptr<LinuxPort>(shared_from_this());
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int code = pthread_create(&linesThread, &attributes, LinesThreadMain, held);
  pthread_attr_destroy(&attributes);
  if (code == 0) {
    linesThreadRunning = true;
    return;
  }
  delete held;
  LineChange failed;
  failed.code = code;
  EndWaits(*this, failed, "pthread_create");
}

void LinuxPort::InterruptLines() {
  if (linesInCall) pthread_kill(linesThread, InterruptSignal());
}

Napi::Value corvane::WaitLines(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WaitLinesArguments arguments;
  if (!ReadWaitLinesArguments(info, arguments)) return env.Null();
  std::shared_ptr<LinuxPort> port = FindPortOrRefuse(Ports(), env, arguments.fd, arguments.callback, kWaitLines);
  if (!port) return env.Undefined();
  InstallInterruptSignal();
  auto* request = new WaitLinesRequest();
  request->keepsLoopAlive = arguments.keepAlive;
  request->Begin(LoopContext::Of(env), arguments.callback);
  request->port = port;
  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    // close has taken the port out of the table since it was found.
    RefuseAtCall(request, EBADF);
    return env.Undefined();
  }
  // The lines as they stand at the first call, so that a change before its
  // thread has begun to wait is one too.
  if (!port->linesThreadRunning && !port->linesSeen.known) TakeLinesBaseline(port->fd, port->linesSeen);
  if (port->Enqueue(request)) port->TakeTurn(Lane::kLines, nullptr);
  return env.Undefined();
}
