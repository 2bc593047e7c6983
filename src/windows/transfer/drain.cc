// drain(fd, callback): waits, after the writes called before it, until the
// port has sent everything handed to it. The wait has no limit, so the drain
// runs on a thread of its own, as transfers do, never on the worker pool;
// close of its port ends it.
#include <algorithm>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/port_lookup.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr PortRequestName kDrain = {"DrainBaton", "Draining connection (FlushFileBuffers)"};

class DrainRequest : public Transfer {
 public:
  DrainRequest(std::shared_ptr<WindowsPort> port, const Napi::Function& callback)
      : Transfer("Draining connection", "corvane:DrainBaton", kDrain.closedLabel, std::move(port), Queue::kOutput,
                 callback) {}

 private:
  // FlushFileBuffers blocks, so it is called without the port's lock; the
  // thread counts as busy meanwhile, and close cancels it and waits for it
  // before the handle is closed.
  void Run() override {
    if (!IssueOnPort([](HANDLE) { return true; })) return RecordAborted();
    BOOL drained = FlushFileBuffers(port->handle);
    int32_t code = LastSystemError();
    EndOfIo();
    if (!drained) RecordCallFailure("FlushFileBuffers", code);
  }

  std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) override {
    return {error ? error : env.Null()};
  }
};

}  // namespace

Napi::Value corvane::Drain(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(fd, callback, kDrain)) {
    Transfer::Start(info.Env(), std::make_unique<DrainRequest>(std::move(port), callback));
  }
  return info.Env().Undefined();
}
