// get(fd, callback): reads the modem status lines, at its place in the port's
// output queue (transfer/transfer.h).
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

// Get hands a GetRequest to the port's output queue; its Run turns one GetCommModemStatus word
// into four booleans in result, or records the call's failure.
constexpr TransferName kGet = {{"corvane:GetBaton", "Getting control settings on COM port (GetCommModemStatus)"},
                               "Getting control settings on COM port",
                               "Getting control settings on COM port (GetCommModemStatus)"};

class GetRequest : public ModemStatusRequest<Transfer> {
 public:
  GetRequest(std::shared_ptr<WindowsPort> port)
      : ResultRequest(kGet, std::move(port), Queue::kOutput) {}

 private:
  void Run() override {
    CallOnPort([&](HANDLE handle) {
      DWORD lines = 0;
      // Leaves before result is written, so the zero in lines is not taken for four lines that are
      // off.
      if (!GetCommModemStatus(handle, &lines)) return RecordCallFailure("GetCommModemStatus", LastSystemError());
      // Each line is one bit: a word of 0x30 holds MS_CTS_ON (0x10) and MS_DSR_ON (0x20), giving
      // cts and dsr true, dcd and ri false.
      result.cts = (lines & MS_CTS_ON) != 0;
      result.dsr = (lines & MS_DSR_ON) != 0;
      result.dcd = (lines & MS_RLSD_ON) != 0;
      result.ri = (lines & MS_RING_ON) != 0;
    });
  }
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartOnPort<GetRequest>(info.Env(), fd, callback, kGet);
  });
}
