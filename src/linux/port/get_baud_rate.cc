// getBaudRate(fd, callback): reads back the output speed.
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "linux/linux_port.h"
#include "linux/port/line_settings.h"

namespace {

const RequestName kGetBaudRate = {"corvane:GetBaudRateBaton", "Getting baud rate (TCGETS2)"};

class GetBaudRateBaton : public PortBaton<LinuxPort> {
 public:
  GetBaudRateBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : PortBaton(callback, kGetBaudRate, std::move(port)) {}

  // The kernel keeps c_ospeed as the rate itself, whether it was set through
  // a standard rate or through BOTHER.
  void Execute() override {
    WithOpenPort([this](int fd) {
      struct termios2 settings = {};
      if (int code = ReadTerminalSettings(fd, settings)) return RecordFailure(code);
      baudRate = settings.c_ospeed;
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Callback().Call({env.Null(), BaudRateObject(env, baudRate)});
  }

 private:
  uint32_t baudRate = 0;
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(Ports(), info.Env(), fd, callback, kGetBaudRate)) {
    (new GetBaudRateBaton(callback, std::move(port)))->Queue();
  }
  return info.Env().Undefined();
}
