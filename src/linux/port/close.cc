// close(fd, callback): ends the port's pending transfers and drains, then
// closes the fd.
//
// The port leaves the table at the call, so no new request finds it. Each
// channel ends its transfers with "Operation canceled" on its own loop and
// stops its poll handle; each drain thread is interrupted. The worker thread
// of this request waits for all of them before it closes the fd, so that no
// loop or thread can touch the number once the system may hand it out again.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/entry_points.h"
#include "linux/linux_port.h"
#include "linux/port/drain_request.h"
#include "linux/transfer/channel.h"

namespace {

class CloseBaton : public Baton {
 public:
  CloseBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : Baton(callback, "CloseBaton"), port(std::move(port)) {}

  void Execute() override {
    if (!port) {
      return RecordFailure("Closing connection (close)", EBADF);
    }
    {
      std::unique_lock<std::mutex> lock(port->mutex);
      while (!port->channels.empty() || !port->drains.empty()) {
        // A drain may not yet be inside tcdrain when it is interrupted: the
        // interruption is repeated until it has ended.
        for (DrainRequest* drain : port->drains) drain->Interrupt();
        port->changed.wait_for(lock, std::chrono::milliseconds(5));
      }
    }
    std::lock_guard<std::mutex> guard(port->fdMutex);
    port->fdClosed = true;
    // Linux releases the fd even when close reports an error.
    if (close(port->fd) != 0) RecordFailure("Closing connection (close)", errno);
  }

 private:
  const std::shared_ptr<LinuxPort> port;
};

void BeginClose(LinuxPort& port) {
  std::lock_guard<std::mutex> guard(port.mutex);
  port.closing = true;
  for (Channel* channel : port.channels) channel->Wake();
  for (DrainRequest* drain : port.drains) drain->Interrupt();
}

}  // namespace

Napi::Value corvane::Close(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();

  std::shared_ptr<LinuxPort> port = Ports().Remove(fd);
  if (port) BeginClose(*port);
  (new CloseBaton(callback, std::move(port)))->Queue();
  return env.Undefined();
}
