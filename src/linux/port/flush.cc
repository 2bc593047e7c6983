// flush(fd, [{ input, output },] callback): acts at the call, on the queues
// asked for (both when the object is not given). For the output, the writes
// called before it that have not been handed to the kernel whole end with
// "Operation canceled"; then the kernel's queues are emptied (tcflush
// TCIOFLUSH, or TCIFLUSH or TCOFLUSH for one), and the writes called after
// it go out. Reads that wait go on waiting; drains and breaks called before
// it end as they would.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "frame/arguments.h"
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/linux_port.h"
#include "linux/loop/loop_context.h"

namespace {

const RequestName kFlush = {"corvane:FlushBaton", "Flushing connection (tcflush)"};

// The tcflush queue selector, or -1 when neither queue is asked for.
int QueueSelector(bool input, bool output) {
  if (input && output) return TCIOFLUSH;
  if (input) return TCIFLUSH;
  return output ? TCOFLUSH : -1;
}

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  FlushArguments arguments;
  if (!ReadFlushArguments(info, arguments)) return env.Null();
  std::shared_ptr<LinuxPort> port = FindPortOrRefuse(Ports(), env, arguments.fd, arguments.callback, kFlush);
  if (!port) return env.Undefined();

  auto* request = new Request(kFlush);
  request->Begin(LoopContext::Of(env), arguments.callback);
  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    EndAtCall(request, EBADF);
    return env.Undefined();
  }
  if (arguments.output) port->EndWrites(ECANCELED);
  // The kernel discards what it holds: the call waits for nothing.
  int queues = QueueSelector(arguments.input, arguments.output);
  EndAtCall(request, queues < 0 || ioctl(port->fd, TCFLSH, queues) == 0 ? 0 : errno);
  return env.Undefined();
}
