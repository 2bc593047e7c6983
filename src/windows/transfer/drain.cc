// drain(fd, callback): waits, after the requests called before it on the
// port's output queue, until the port has sent everything handed to it. The
// wait has no limit, so the drain runs on a thread of its own, never on the
// worker pool; close of its port, or a flush called after it, ends it.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kDrain = {{"corvane:DrainBaton", "Draining connection (FlushFileBuffers)"},
                                 "Draining connection", "Draining connection (FlushFileBuffers)"};

class DrainRequest : public Transfer {
 public:
  DrainRequest(std::shared_ptr<WindowsPort> port)
      : Transfer(kDrain, std::move(port), Queue::kOutput) {}

  bool EndedByFlush() const override { return true; }

 private:
  // FlushFileBuffers blocks, so it is called without the port's lock; a stop
  // cancels it meanwhile, and close waits for it before the handle is closed.
  void Run() override {
    if (!IssueOnPort([](HANDLE) { return InFlight::kCall; })) return RecordAborted();
    BOOL drained = FlushFileBuffers(port->handle);
    int32_t code = LastSystemError();
    EndOfIo();
    if (!drained) RecordCallFailure("FlushFileBuffers", code);
  }
};

}  // namespace

Napi::Value corvane::Drain(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartOnPort<DrainRequest>(info.Env(), fd, callback, kDrain);
  });
}
