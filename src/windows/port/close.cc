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
      : PortBaton(callback, kClose.batonName, std::move(port)) {}

  // The ended transfers report the abort through their own callbacks, in no
  // fixed order with this one. Once StopPort has returned nothing of this
  // port issues a call on the handle any more, so it can be closed.
  void Execute() override {
    StopPort(*port);
    if (!CloseHandle(port->handle)) RecordFailure(kClose.closedLabel);
  }
};

}  // namespace

Napi::Value Close(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function");

  // Only the low 32 bits of the integer count.
  int32_t fd = Low32Bits(info[0].ToNumber().Int64Value());
  Napi::Function callback = info[1].As<Napi::Function>();
  // Out of the table at once: a second close, or any later request, finds
  // nothing, even before this one has run.
  auto port = RemovePortOrRefuse(fd, callback, kClose);
  if (port) (new CloseBaton(callback, std::move(port)))->Queue();
  return env.Undefined();
}
