// getBaudRate(fd, callback): reads the rate the device holds, at its place in
// the port's output queue (transfer/transfer.h).
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

// GetBaudRate queues a GetBaudRateRequest, whose Run fills a DCB from the driver and keeps only
// its BaudRate as result, or records the failure of GetCommState.
constexpr TransferName kGetBaudRate = {{"corvane:GetBaudRateBaton", "Getting baud rate (GetCommState)"},
                                       "Getting baud rate", "Getting baud rate (GetCommState)"};

class GetBaudRateRequest : public BaudRateRequest<Transfer> {
 public:
  GetBaudRateRequest(std::shared_ptr<WindowsPort> port)
      : ResultRequest(kGetBaudRate, std::move(port), Queue::kOutput) {}

 private:
  void Run() override {
    CallOnPort([&](HANDLE handle) {
      DCB dcb = {};
      // The structure's size has to be in place before GetCommState is called, which fills in the
      // other fields.
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordCallFailure("GetCommState", LastSystemError());
      // BaudRate is unsigned: 115200 passes unchanged, but a value above 2147483647 would come out
      // negative.
      result = static_cast<int32_t>(dcb.BaudRate);
    });
  }
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartOnPort<GetBaudRateRequest>(info.Env(), fd, callback, kGetBaudRate);
  });
}
