// getBaudRate(fd, callback): reads the rate the device holds.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kGetBaudRate = {"GetBaudRateBaton", "Getting baud rate (GetCommState)"};

class GetBaudRateBaton : public PortBaton {
 public:
  GetBaudRateBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kGetBaudRate.batonName, std::move(port)) {}

  void Execute() override {
    WithOpenPort(kGetBaudRate.closedLabel, [&](HANDLE handle) {
      DCB dcb = {};
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordFailure(kGetBaudRate.closedLabel);
      baudRate = static_cast<int32_t>(dcb.BaudRate);
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = Napi::Object::New(env);
    result.Set("baudRate", Napi::Number::New(env, baudRate));
    Callback().Call({env.Null(), result});
  }

 private:
  int32_t baudRate = 0;
};

}  // namespace

Napi::Value GetBaudRate(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  Napi::Function callback = info[1].As<Napi::Function>();
  auto port = FindPortOrRefuse(fd, callback, kGetBaudRate);
  if (port) (new GetBaudRateBaton(callback, std::move(port)))->Queue();
  return env.Undefined();
}
