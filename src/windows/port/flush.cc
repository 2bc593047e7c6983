// flush(fd, callback): discards both queues of a port and ends its pending writes.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

class FlushBaton : public Baton {
 public:
  FlushBaton(const Napi::Function& callback, int32_t fd) : Baton(callback, "FlushBaton"), fd(fd) {}

  void Execute() override {
    // Pending reads are left alone: only writes are aborted.
    if (!PurgeComm(HandleFromFd(fd), PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
      RecordFailure("Flushing connection (PurgeComm)");
    }
  }

 private:
  const int32_t fd;
};

}  // namespace

Napi::Value Flush(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  (new FlushBaton(info[1].As<Napi::Function>(), fd))->Queue();
  return env.Undefined();
}
