// get(fd, callback): reads the modem status lines.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

class GetBaton : public Baton {
 public:
  GetBaton(const Napi::Function& callback, int32_t fd) : Baton(callback, "GetBaton"), fd(fd) {}

  void Execute() override {
    DWORD status = 0;
    if (!GetCommModemStatus(HandleFromFd(fd), &status)) {
      return RecordFailure("Getting control settings on COM port (GetCommModemStatus)");
    }
    cts = (status & MS_CTS_ON) != 0;
    dsr = (status & MS_DSR_ON) != 0;
    dcd = (status & MS_RLSD_ON) != 0;  // the ring indicator is not reported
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
  const int32_t fd;
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
};

}  // namespace

Napi::Value Get(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  (new GetBaton(info[1].As<Napi::Function>(), fd))->Queue();
  return env.Undefined();
}
