// flush(fd, [{ input, output },] callback): discards what waits in the
// queues asked for (both by default), as PurgeComm does on Windows; emptying
// the output also ends the writes still pending on the port.
#include <sys/ioctl.h>
#include <termios.h>

#include "frame/arguments.h"
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"
#include "linux/transfer/channel.h"

namespace {

// The tcflush queue selector, or -1 when neither queue is asked for.
int QueueSelector(bool input, bool output) {
  if (input && output) return TCIOFLUSH;
  if (input) return TCIFLUSH;
  return output ? TCOFLUSH : -1;
}

class FlushBaton : public PortBaton {
 public:
  FlushBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port, int queues)
      : PortBaton(callback, "FlushBaton", std::move(port)), queues(queues) {}

  void Execute() override {
    WithPortFd("Flushing connection (tcflush)", [this](int fd) {
      if (queues >= 0 && ioctl(fd, TCFLSH, queues) != 0) RecordFailure("Flushing connection (tcflush)", errno);
    });
  }

 private:
  const int queues;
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
  FlushArguments arguments;
  if (!ReadFlushArguments(info, arguments)) return env.Null();

  std::shared_ptr<LinuxPort> port = Ports().Find(arguments.fd);
  if (port && arguments.output) CancelPendingWrites(*port);
  int queues = QueueSelector(arguments.input, arguments.output);
  (new FlushBaton(arguments.callback, std::move(port), queues))->Queue();
  return env.Undefined();
}
