// set(fd, { brk, rts, cts, dtr, dsr }, callback): drives RTS, DTR and break.
// An absent key reads as false; cts and dsr choose nothing on Linux. The
// first call that fails is reported and the rest are not made.
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"

namespace {

struct LineSettings {
  bool brk, rts, dtr;
};

class SetBaton : public PortBaton {
 public:
  SetBaton(const Napi::Function& callback, int32_t fd, const LineSettings& lines)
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
  const LineSettings lines;
};

}  // namespace

Napi::Value corvane::Set(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object");
  Napi::Object options = info[1].ToObject();
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function");

  // All five keys are read, in the order Windows reads them, so getters run alike.
  LineSettings lines;
  lines.brk = GetBoolOption(options, "brk");
  lines.rts = GetBoolOption(options, "rts");
  GetBoolOption(options, "cts");
  lines.dtr = GetBoolOption(options, "dtr");
  GetBoolOption(options, "dsr");
  (new SetBaton(info[2].As<Napi::Function>(), fd, lines))->Queue();
  return env.Undefined();
}
