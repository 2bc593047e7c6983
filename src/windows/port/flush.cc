// flush(fd, [{ input, output },] callback): discards the queues asked for
// (both by default); emptying the output also ends the pending writes.
#include "frame/arguments.h"
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kFlush = {"FlushBaton", "Flushing connection (PurgeComm)"};

// Pending reads are left alone: RXABORT is never asked for.
DWORD PurgeFlags(bool input, bool output) {
  return (input ? PURGE_RXCLEAR : 0) | (output ? PURGE_TXABORT | PURGE_TXCLEAR : 0);
}

class FlushBaton : public PortBaton {
 public:
  FlushBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port, DWORD flags)
      : PortBaton(callback, kFlush, std::move(port)), flags(flags) {}

  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      if (flags != 0 && !PurgeComm(handle, flags)) RecordCallFailure();
    });
  }

 private:
  const DWORD flags;
};

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  FlushArguments arguments;
  if (!ReadFlushArguments(info, arguments)) return info.Env().Null();
  DWORD flags = PurgeFlags(arguments.input, arguments.output);
  if (auto port = FindPortOrRefuse(arguments.fd, arguments.callback, kFlush)) {
    (new FlushBaton(arguments.callback, std::move(port), flags))->Queue();
  }
  return info.Env().Undefined();
}
