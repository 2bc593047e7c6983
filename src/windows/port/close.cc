// close(fd, callback): cancels what is pending on a port, then closes it.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "windows/cancel_io.h"
#include "frame/entry_points.h"

namespace {

class CloseBaton : public Baton {
 public:
  CloseBaton(const Napi::Function& callback, int32_t fd) : Baton(callback, "CloseBaton"), fd(fd) {}

  // Cancelled transfers report the abort through their own callbacks, in no
  // fixed order with this one. Where the system cannot cancel, the handle is
  // closed all the same.
  void Execute() override {
    HANDLE handle = HandleFromFd(fd);
    CancelPendingIo(handle, nullptr);
    if (!CloseHandle(handle)) RecordFailure("Closing connection (CloseHandle)");
  }

 private:
  const int32_t fd;
};

}  // namespace

Napi::Value Close(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  // Only the low 32 bits of the integer count.
  int32_t fd = Low32Bits(info[0].ToNumber().Int64Value());
  (new CloseBaton(info[1].As<Napi::Function>(), fd))->Queue();
  return env.Undefined();
}
