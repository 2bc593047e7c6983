// A request of the port's output that acts on the line itself rather than
// moving bytes: drain (tcdrain), sendBreak (tcdrain, TIOCSBRK, a wait,
// TIOCCBRK), and set, update, get and getBaudRate (quick ioctls). A drain or
// a break can wait as long as flow control holds the output, so none of
// them runs on an event loop or on the worker pool, whose few threads the
// other requests share: they run on the port's thread.
//
// The port's thread is started when a line request becomes the head of the
// output and serves the line requests that head it, one after the other; it
// exits as soon as the head is a write or the output is empty. So the line
// requests queued behind a write hold no thread, and all those of a port
// share at most one.
//
// close, a flush of the output (for drains and breaks) or the teardown of the
// request's environment stop it: a timed wait wakes at once; a call that
// blocks in the kernel is interrupted with a signal whose handler does
// nothing, installed without SA_RESTART, so that the call returns EINTR. A
// signal that comes just before the call is entered is lost, so close and the
// teardown repeat it until the thread is out of the call; a flush sends it
// once, since its tcflush empties the output that the call waits for.
#ifndef CORVANE_LINUX_LOOP_LINE_REQUEST_H_
#define CORVANE_LINUX_LOOP_LINE_REQUEST_H_

#include <napi.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "linux/port_record.h"

// The signal that wakes a thread of the module from a call that blocks,
// installed once before such a thread starts; and, on that thread, the mask
// that lets only it through.
int InterruptSignal();
void InstallInterruptSignal();
void BlockAllButInterrupt();

class LineRequest : public QueuedRequest {
 public:
  // Loop thread, at the call: the request begins with its callback and takes
  // its place in the port's output. When close has begun meanwhile, it fails
  // instead, later.
  static void Start(Napi::Env env, std::shared_ptr<LinuxPort> port, std::unique_ptr<LineRequest> request,
                    napi_value callback);

  // Port's mutex held, the request served by the port's thread: makes it end
  // with "Operation canceled" as soon as it can.
  void Stop();
  // Port's mutex held: interrupts the port's thread if it is inside a call
  // of this request that blocks. The caller repeats it until the thread has
  // left the call.
  void Interrupt();

  void Abandon() override;

 protected:
  explicit LineRequest(const RequestName& name) : QueuedRequest(name, Kind::kLine) {}

  // The request's work on the port's thread, once its turn has come, with
  // the fd usable until it returns; it records its failure, if any.
  virtual void Run(int fd) = 0;

  // Inside Run: makes an ioctl that may block, repeating it after EINTR
  // until the request is stopped. Returns 0, the error code, or ECANCELED.
  int BlockingCall(int fd, unsigned long request, unsigned long argument);
  // Inside Run: waits so many milliseconds; false when stopped before.
  bool Wait(uint32_t milliseconds);
  bool Stopped() const { return canceled || port->closing; }

 private:
  friend class LinuxPort;
  static void* ThreadMain(void* port);

  std::atomic<bool> canceled{false};
  // Inside a call that blocks (under the port's mutex).
  bool inCall = false;
};

// The end of the entry of a function that starts a line request, once its
// arguments are checked: the lookup, then the request made with its own
// values, which takes its place in the port's output. Returns undefined.
template <typename Call, typename... Values>
Napi::Value StartLineCall(Napi::Env env, int64_t fd, napi_value callback, const RequestName& name,
                          const Values&... values) {
  if (std::shared_ptr<LinuxPort> port = FindPortOrRefuse(Ports(), env, fd, callback, name)) {
    LineRequest::Start(env, std::move(port), std::unique_ptr<LineRequest>(new Call(values...)), callback);
  }
  return env.Undefined();
}

#endif  // CORVANE_LINUX_LOOP_LINE_REQUEST_H_
