// getQueued(fd, callback): what waits in the port's queues, at the call:
// { input, output }, from ClearCommError's cbInQue and cbOutQue (the driver
// counts what the writes in flight hand it), and the bytes of the writes
// still queued in the module, which the driver has not been handed. It acts
// at once, on a thread of its own, ahead of the output queue. A line error
// that ClearCommError reports meanwhile is kept for the next read.
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "windows/transfer/line_errors.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kGetQueued = {{"corvane:GetQueuedRequest", "Getting queued bytes (ClearCommError)"},
                                     "Getting queued bytes", "Getting queued bytes (ClearCommError)"};

class GetQueuedRequest : public QueuedBytesRequest<Transfer> {
 public:
  explicit GetQueuedRequest(std::shared_ptr<WindowsPort> port)
      : ResultRequest(kGetQueued, std::move(port), Queue::kNone) {}

 private:
  void TakePlace() override {
    for (Transfer* output : port->queue.Of(Lane::kOutput)) held += output->UnsentLocked();
  }

  void Run() override {
    CallOnPort([&](HANDLE handle) {
      DWORD errors = 0;
      COMSTAT status = {};
      if (!ClearCommError(handle, &errors, &status)) return RecordCallFailure("ClearCommError", LastSystemError());
      port->lineErrors |= errors & kLineErrors;
      result.input = status.cbInQue;
      result.output = static_cast<double>(status.cbOutQue) + static_cast<double>(held);
    });
  }

  uint64_t held = 0;
};

}  // namespace

Napi::Value corvane::GetQueued(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartOnPort<GetQueuedRequest>(info.Env(), fd, callback, kGetQueued);
  });
}
