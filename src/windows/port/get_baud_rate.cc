// getBaudRate(fd, callback): reads the rate the device holds, at its place in
// the port's output queue (transfer/transfer.h).
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kGetBaudRate = {{"corvane:GetBaudRateBaton", "Getting baud rate (GetCommState)"},
                                       "Getting baud rate", "Getting baud rate (GetCommState)"};

class GetBaudRateRequest : public Transfer {
 public:
  GetBaudRateRequest(std::shared_ptr<WindowsPort> port, const Napi::Function& callback)
      : Transfer(kGetBaudRate, std::move(port), Queue::kOutput, callback) {}

 private:
  void Run() override {
    CallOnPort([&](HANDLE handle) {
      DCB dcb = {};
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordCallFailure("GetCommState", LastSystemError());
      baudRate = static_cast<int32_t>(dcb.BaudRate);
    });
  }

  size_t SuccessArguments(napi_env env, napi_value* arguments) override {
    return BaudRateArguments(env, baudRate, arguments);
  }

  double baudRate = 0;
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  return StartOnPort<GetBaudRateRequest>(info.Env(), fd, callback, kGetBaudRate);
}
