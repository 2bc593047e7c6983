// get(fd, callback): reads CTS, DSR, DCD and RI, and the driver's low-latency flag.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "linux/linux_port.h"

namespace {

const RequestName kGet = {"corvane:GetBaton", "Getting control settings on port (TIOCMGET)"};

class GetBaton : public PortBaton<LinuxPort> {
 public:
  GetBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : PortBaton(callback, kGet, std::move(port)) {}

  void Execute() override {
    WithOpenPort([this](int fd) {
      int lines = 0;
      if (ioctl(fd, TIOCMGET, &lines) != 0) return RecordFailure(errno);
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
  if (auto port = FindPortOrRefuse(Ports(), info.Env(), fd, callback, kGet)) {
    (new GetBaton(callback, std::move(port)))->Queue();
  }
  return info.Env().Undefined();
}
