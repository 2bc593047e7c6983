// getBaudRate(fd, callback): reads the rate the device holds.
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "windows/port_record.h"

namespace {

constexpr RequestName kGetBaudRate = {"corvane:GetBaudRateBaton", "Getting baud rate (GetCommState)"};

class GetBaudRateBaton : public PortBaton<WindowsPort> {
 public:
  GetBaudRateBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kGetBaudRate, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DCB dcb = {};
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordFailure(LastSystemError());
      baudRate = static_cast<int32_t>(dcb.BaudRate);
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Callback().Call({env.Null(), BaudRateObject(env, baudRate)});
  }

 private:
  int32_t baudRate = 0;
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
