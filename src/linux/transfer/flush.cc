// flush(fd, [{ input, output },] callback): acts at the call, on the queues
// asked for (both when the object is not given). For the output, the writes,
// drains and breaks called before it that have not ended end with "Operation
// canceled" (a drain or a break in progress is stopped, a break releasing the
// line); then the kernel's queues are emptied (tcflush TCIOFLUSH, or TCIFLUSH
// or TCOFLUSH for one), and the output called after it goes out. set,
// update, get and getBaudRate called before it act at their places. For the
// input, the reads that have taken bytes and not yet called back read on
// (read_request.h); reads that wait go on waiting.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "frame/arguments.h"
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "frame/loop_context.h"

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
    RefuseAtCall(request, EBADF);
    return env.Undefined();
  }
  if (arguments.output) {
    port->EndWhere(Lane::kOutput, ECANCELED, [](const QueuedRequest& queued) { return queued.EndedByFlush(); });
  }
  if (arguments.input) {
    port->SendBackTakenReads();
    port->input.Clear();
  }
  // The kernel discards what it holds: the call waits for nothing.
  int queues = QueueSelector(arguments.input, arguments.output);
  EndAtCall(request, queues < 0 || ioctl(port->fd, TCFLSH, queues) == 0 ? 0 : errno);
  return env.Undefined();
}
