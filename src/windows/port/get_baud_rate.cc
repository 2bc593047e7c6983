// getBaudRate(fd, callback): reads the rate the device holds.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

class GetBaudRateBaton : public Baton {
 public:
  GetBaudRateBaton(const Napi::Function& callback, int32_t fd) : Baton(callback, "GetBaudRateBaton"), fd(fd) {}

  void Execute() override {
    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(HandleFromFd(fd), &dcb)) return RecordFailure("Getting baud rate (GetCommState)");
    baudRate = static_cast<int32_t>(dcb.BaudRate);
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = Napi::Object::New(env);
    result.Set("baudRate", Napi::Number::New(env, baudRate));
    Callback().Call({env.Null(), result});
  }

 private:
  const int32_t fd;
  int32_t baudRate = 0;
};

}  // namespace

Napi::Value GetBaudRate(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  (new GetBaudRateBaton(info[1].As<Napi::Function>(), fd))->Queue();
  return env.Undefined();
}
