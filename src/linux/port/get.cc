// get(fd, callback): reads CTS, DSR, DCD and RI, and the driver's low-latency flag.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"

namespace {

class GetBaton : public PortBaton {
 public:
  GetBaton(const Napi::Function& callback, int64_t fd) : PortBaton(callback, "GetBaton", fd) {}

  void Execute() override {
    WithPortFd("Getting control settings on port (TIOCMGET)", [this](int fd) {
      int lines = 0;
      if (ioctl(fd, TIOCMGET, &lines) != 0) return RecordFailure("Getting control settings on port (TIOCMGET)", errno);
      status.cts = (lines & TIOCM_CTS) != 0;
      status.dsr = (lines & TIOCM_DSR) != 0;
      status.dcd = (lines & TIOCM_CAR) != 0;
      status.ri = (lines & TIOCM_RNG) != 0;
      // A driver without serial_struct has no such flag: false.
      struct serial_struct serial = {};
      status.lowLatency = ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Callback().Call({env.Null(), ModemStatusObject(env, status)});
  }

 private:
  ModemStatus status;
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  (new GetBaton(callback, fd))->Queue();
  return info.Env().Undefined();
}
