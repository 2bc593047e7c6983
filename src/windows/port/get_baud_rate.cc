// getBaudRate(fd, callback): reads the rate the device holds.
#include "frame/entry_points.h"
#include "frame/result_batons.h"
#include "windows/port_record.h"

namespace {

constexpr RequestName kGetBaudRate = {"corvane:GetBaudRateBaton", "Getting baud rate (GetCommState)"};

class GetBaudRateBaton : public BaudRateBaton<WindowsPort> {
 public:
  GetBaudRateBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : BaudRateBaton(callback, kGetBaudRate, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DCB dcb = {};
      // GetCommState expects the caller to have set the structure's length, so this must come
      // before the call.
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordFailure(LastSystemError());
      // Reached only when the call succeeded. The value is what the driver reports now, so a rate
      // that update has changed since open is the one returned.
      baudRate = static_cast<int32_t>(dcb.BaudRate);
    });
  }
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  return QueuePortBaton<GetBaudRateBaton>(info, Ports(), kGetBaudRate);
}
