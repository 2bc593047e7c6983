// flush(fd, callback): discards what waits in both directions and ends the
// writes still pending on the port, as PurgeComm does on Windows.
#include <sys/ioctl.h>
#include <termios.h>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"
#include "linux/transfer/channel.h"

namespace {

class FlushBaton : public PortBaton {
 public:
  FlushBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : PortBaton(callback, "FlushBaton", std::move(port)) {}

  void Execute() override {
    WithPortFd("Flushing connection (tcflush)", [this](int fd) {
      if (ioctl(fd, TCFLSH, TCIOFLUSH) != 0) RecordFailure("Flushing connection (tcflush)", errno);
    });
  }
};

// The writes made before this call end with "Operation canceled", each on
// its own loop; later ones are not touched.
void CancelPendingWrites(LinuxPort& port) {
  std::lock_guard<std::mutex> guard(port.mutex);
  port.cancelWritesBefore = port.nextWriteNumber;
  for (Channel* channel : port.channels) channel->Wake();
}

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();

  std::shared_ptr<LinuxPort> port = Ports().Find(fd);
  if (port) CancelPendingWrites(*port);
  (new FlushBaton(callback, std::move(port)))->Queue();
  return env.Undefined();
}
