// get(fd, callback): reads the modem status lines.
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "windows/port_record.h"

namespace {

constexpr RequestName kGet = {"corvane:GetBaton", "Getting control settings on COM port (GetCommModemStatus)"};

class GetBaton : public PortBaton<WindowsPort> {
 public:
  GetBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kGet, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DWORD lines = 0;
      if (!GetCommModemStatus(handle, &lines)) return RecordFailure(LastSystemError());
      status.cts = (lines & MS_CTS_ON) != 0;
      status.dsr = (lines & MS_DSR_ON) != 0;
      status.dcd = (lines & MS_RLSD_ON) != 0;
      status.ri = (lines & MS_RING_ON) != 0;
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
