// A request of the port's output queue that waits on the device: drain
// (tcdrain) and sendBreak (tcdrain, TIOCSBRK, a wait, TIOCCBRK). Such a call
// can wait as long as flow control holds the output, so each runs on a
// thread of its own, neither on an event loop nor on the worker pool, whose
// few threads the other requests share.
//
// The thread is made at the call and waits for the request's turn: it starts
// once every write called before it has been handed to the kernel, and the
// requests called after it wait until it has ended.
//
// close (or the teardown of the request's environment) ends it: a wait for
// the turn or a timed wait wakes at once; a call that blocks in the kernel is
// interrupted with a signal whose handler does nothing, installed without
// SA_RESTART, so that the call returns EINTR. A signal that comes just before
// the call is entered is lost, so the one who interrupts repeats it until the
// thread is out of the call.
#ifndef CORVANE_LINUX_LOOP_LINE_REQUEST_H_
#define CORVANE_LINUX_LOOP_LINE_REQUEST_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "linux/linux_port.h"

class LineRequest : public QueuedRequest {
 public:
  // Loop thread: the request has begun; queues it on the port's output and
  // starts its thread. When the port is closing or no thread can be made,
  // the request fails instead, later.
  static void Start(std::shared_ptr<LinuxPort> port, LineRequest* request);

  // Port mutex held (lock): makes the request end with "Operation canceled"
  // as soon as it can, and returns once its thread is out of any call that
  // blocks in the kernel.
  void Stop(std::unique_lock<std::mutex>& lock);
  // Port mutex held: interrupts the thread if it is inside a call that
  // blocks. The caller repeats it until the thread has left the call.
  void Interrupt();

  void Abandon() override;

 protected:
  explicit LineRequest(const RequestName& name) : QueuedRequest(name, Kind::kLine) {}

  // The request's work on its thread, once its turn has come, with the fd
  // usable until it returns; it records its failure, if any.
  virtual void Run(int fd) = 0;

  // Inside Run: makes an ioctl that may block, repeating it after EINTR
  // until the request is stopped. Returns 0, the error code, or ECANCELED.
  int BlockingCall(int fd, unsigned long request, unsigned long argument);
  // Inside Run: waits so many milliseconds; false when stopped before.
  bool Wait(uint32_t milliseconds);
  bool Stopped() const { return canceled || port->closing; }

 private:
  static void* ThreadMain(void* request);
  void Finish(std::unique_lock<std::mutex>& lock);

  pthread_t thread = {};
  std::atomic<bool> canceled{false};
  // Inside a call that blocks (under the port's mutex).
  bool inCall = false;
};

#endif  // CORVANE_LINUX_LOOP_LINE_REQUEST_H_
