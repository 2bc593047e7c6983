// drain(fd, callback): waits until the port has sent everything handed to it.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

class DrainBaton : public Baton {
 public:
  DrainBaton(const Napi::Function& callback, int32_t fd) : Baton(callback, "DrainBaton"), fd(fd) {}

  // Holds its worker thread for as long as the device needs to send.
  void Execute() override {
    if (!FlushFileBuffers(HandleFromFd(fd))) RecordFailure("Draining connection (FlushFileBuffers)");
  }

 private:
  const int32_t fd;
};

}  // namespace

Napi::Value Drain(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  (new DrainBaton(info[1].As<Napi::Function>(), fd))->Queue();
  return env.Undefined();
}
