// flush(fd, callback): discards both queues of a port and ends its pending writes.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kFlush = {"FlushBaton", "Flushing connection (PurgeComm)"};

class FlushBaton : public PortBaton {
 public:
  FlushBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kFlush.batonName, std::move(port)) {}

  void Execute() override {
    WithOpenPort(kFlush.closedLabel, [&](HANDLE handle) {
      // Pending reads are left alone: only writes are aborted.
      if (!PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) RecordFailure(kFlush.closedLabel);
    });
  }
};

}  // namespace

Napi::Value Flush(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  Napi::Function callback = info[1].As<Napi::Function>();
  auto port = FindPortOrRefuse(fd, callback, kFlush);
  if (port) (new FlushBaton(callback, std::move(port)))->Queue();
  return env.Undefined();
}
