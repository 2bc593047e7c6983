// get(fd, callback): reads CTS, DSR and DCD, and the driver's low-latency flag.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port/port_baton.h"

namespace {

class GetBaton : public PortBaton {
 public:
  GetBaton(const Napi::Function& callback, int32_t fd) : PortBaton(callback, "GetBaton", fd) {}

  void Execute() override {
    WithPortFd("Getting control settings on port (TIOCMGET)", [this](int fd) {
      int status = 0;
      if (ioctl(fd, TIOCMGET, &status) != 0) return RecordFailure("Getting control settings on port (TIOCMGET)", errno);
      cts = (status & TIOCM_CTS) != 0;
      dsr = (status & TIOCM_DSR) != 0;
      dcd = (status & TIOCM_CAR) != 0;  // the ring indicator is not reported
      // A driver without serial_struct has no such flag: false.
      struct serial_struct serial = {};
      lowLatency = ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object status = Napi::Object::New(env);
    status.Set("cts", Napi::Boolean::New(env, cts));
    status.Set("dsr", Napi::Boolean::New(env, dsr));
    status.Set("dcd", Napi::Boolean::New(env, dcd));
    status.Set("lowLatency", Napi::Boolean::New(env, lowLatency));
    Callback().Call({env.Null(), status});
  }

 private:
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool lowLatency = false;
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  int32_t fd = 0;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  (new GetBaton(callback, fd))->Queue();
  return info.Env().Undefined();
}
