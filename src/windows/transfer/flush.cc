// flush(fd, callback): at its place in the port's output queue, ends the
// writes, drains and breaks called before it that have not gone out yet (with
// their abort texts), then discards what both queues of the driver hold.
// The requests called after it go out after it; pending reads are left alone.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kFlush = {{"FlushBaton", "Flushing connection (PurgeComm)"}, "Flushing connection",
                                 "Flushing connection (PurgeComm)"};

class FlushRequest : public Transfer {
 public:
  FlushRequest(std::shared_ptr<WindowsPort> port, const Napi::Function& callback)
      : Transfer(kFlush, std::move(port), Queue::kOutput, callback) {}

 private:
  // At the call: what is before it ends, and what it has in flight is
  // cancelled, so the flush acts on exactly the requests called before it.
  void TakePlace() override { StopOutputAhead(); }
  // While it waits for its turn it cancels again what those still have in
  // flight, where a cancel came too early for a call.
  bool ActsWhileQueued() const override { return true; }

  // Its turn comes once those have called back, so no write of this port is
  // in flight any more and PURGE_TXABORT would have nothing of ours to end.
  // TXCLEAR drops what the driver still holds of bytes that writes handed it.
  void Run() override {
    bool open = IssueOnPort([&](HANDLE handle) {
      if (!PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR)) RecordCallFailure("PurgeComm", LastSystemError());
      return InFlight::kNone;
    });
    if (!open) RecordAborted();
  }
};

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(fd, callback, kFlush.request)) {
    Transfer::Start(info.Env(), std::make_unique<FlushRequest>(std::move(port), callback));
  }
  return info.Env().Undefined();
}
