// set(fd, { brk, rts, cts, dtr, dsr }, callback): drives RTS, DTR and break.
// An absent key reads as false; cts and dsr choose nothing on Linux. The
// first call that fails is reported and the rest are not made.
#include <sys/ioctl.h>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"

namespace {

class SetBaton : public PortBaton {
 public:
  SetBaton(const Napi::Function& callback, int64_t fd, const ModemLineOptions& lines)
      : PortBaton(callback, "SetBaton", fd), lines(lines) {}

  void Execute() override {
    WithPortFd("Setting options on port (TIOCMBIS)", [this](int fd) {
      int raise = (lines.rts ? TIOCM_RTS : 0) | (lines.dtr ? TIOCM_DTR : 0);
      int lower = (lines.rts ? 0 : TIOCM_RTS) | (lines.dtr ? 0 : TIOCM_DTR);
      if (raise && ioctl(fd, TIOCMBIS, &raise) != 0) return RecordFailure("Setting options on port (TIOCMBIS)", errno);
      if (lower && ioctl(fd, TIOCMBIC, &lower) != 0) return RecordFailure("Setting options on port (TIOCMBIC)", errno);
      if (lines.brk) {
        if (ioctl(fd, TIOCSBRK) != 0) RecordFailure("Setting options on port (TIOCSBRK)", errno);
      } else if (ioctl(fd, TIOCCBRK) != 0) {
        RecordFailure("Setting options on port (TIOCCBRK)", errno);
      }
    });
  }

 private:
  const ModemLineOptions lines;
};

}  // namespace

Napi::Value corvane::Set(const Napi::CallbackInfo& info) {
  SetArguments arguments;
  if (!ReadSetArguments(info, arguments)) return info.Env().Null();
  (new SetBaton(arguments.callback, arguments.fd, arguments.lines))->Queue();
  return info.Env().Undefined();
}
