// get(fd, callback): reads the modem status lines.
#include "frame/entry_points.h"
#include "frame/result_batons.h"
#include "windows/port_record.h"

namespace {

constexpr RequestName kGet = {"corvane:GetBaton", "Getting control settings on COM port (GetCommModemStatus)"};

class GetBaton : public ModemStatusBaton<WindowsPort> {
 public:
  GetBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : ModemStatusBaton(callback, kGet, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DWORD lines = 0;
      // A failure leaves the lambda before any field of status is written, so no line state is
      // taken from a failed call.
      if (!GetCommModemStatus(handle, &lines)) return RecordFailure(LastSystemError());
      // Each line is one bit of the mask: 0x30 reads as cts and dsr true, dcd and ri false.
      status.cts = (lines & MS_CTS_ON) != 0;
      status.dsr = (lines & MS_DSR_ON) != 0;
      // RLSD, receive line signal detect, is the Windows name for carrier detect.
      status.dcd = (lines & MS_RLSD_ON) != 0;
      status.ri = (lines & MS_RING_ON) != 0;
    });
  }
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  return QueuePortBaton<GetBaton>(info, Ports(), kGet);
}
