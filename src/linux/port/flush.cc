// flush(fd, callback): acts at the call. The writes called before it that
// have not been handed to the kernel whole end with "Operation canceled",
// both of the kernel's queues are emptied (tcflush TCIOFLUSH), and the
// writes called after it go out. Reads that wait go on waiting; drains and
// breaks called before it end as they would.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/loop/loop_context.h"
#include "linux/port_lookup.h"

namespace {

const RequestName kFlush = {"corvane:FlushBaton", "Flushing connection (tcflush)"};

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();
  std::shared_ptr<LinuxPort> port = FindPortOrRefuse(env, fd, callback, kFlush);
  if (!port) return env.Undefined();

  auto* request = new Request(kFlush);
  request->Begin(LoopContext::Of(env), callback);
  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    EndAtCall(request, EBADF);
    return env.Undefined();
  }
  port->EndWrites(ECANCELED);
  // The kernel discards what it holds: the call waits for nothing.
  EndAtCall(request, ioctl(port->fd, TCFLSH, TCIOFLUSH) == 0 ? 0 : errno);
  return env.Undefined();
}
