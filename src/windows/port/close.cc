// close(fd, callback): takes the port out of the table, ends what is queued
// or pending on it, then closes its handle.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kClose = {"CloseBaton", "Closing connection (CloseHandle)"};

class CloseBaton : public PortBaton {
 public:
  CloseBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port)
      : PortBaton(callback, kClose, std::move(port)) {}

  // The ended transfers report the abort through their own callbacks, in no
  // fixed order with this one. Once StopPort has returned nothing of this
  // port issues a call on the handle any more, so it can be closed.
  void Execute() override {
    StopPort(*port);
    if (!CloseHandle(port->handle)) RecordCallFailure();
  }
};

}  // namespace

Napi::Value corvane::Close(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  // Out of the table at once: a second close, or any later request, finds
  // nothing, even before this one has run.
  if (auto port = RemovePortOrRefuse(fd, callback, kClose)) (new CloseBaton(callback, std::move(port)))->Queue();
  return info.Env().Undefined();
}
