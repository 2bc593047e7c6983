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
      : PortBaton(callback, kFlush, std::move(port)) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      // Pending reads are left alone: only writes are aborted.
      if (!PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) RecordCallFailure();
    });
  }
};

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(fd, callback, kFlush)) (new FlushBaton(callback, std::move(port)))->Queue();
  return info.Env().Undefined();
}
