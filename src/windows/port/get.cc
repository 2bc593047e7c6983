// get(fd, callback): reads the modem status lines.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kGet = {"GetBaton", "Getting control settings on COM port (GetCommModemStatus)"};

class GetBaton : public PortBaton {
 public:
  GetBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kGet, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DWORD status = 0;
      if (!GetCommModemStatus(handle, &status)) return RecordCallFailure();
      cts = (status & MS_CTS_ON) != 0;
      dsr = (status & MS_DSR_ON) != 0;
      dcd = (status & MS_RLSD_ON) != 0;  // the ring indicator is not reported
    });
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object status = Napi::Object::New(env);
    status.Set("cts", Napi::Boolean::New(env, cts));
    status.Set("dsr", Napi::Boolean::New(env, dsr));
    status.Set("dcd", Napi::Boolean::New(env, dcd));
    status.Set("lowLatency", Napi::Boolean::New(env, false));
    Callback().Call({env.Null(), status});
  }

 private:
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  int32_t fd = 0;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(fd, callback, kGet)) (new GetBaton(callback, std::move(port)))->Queue();
  return info.Env().Undefined();
}
