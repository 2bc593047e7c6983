// flush(fd, [{ input, output },] callback): discards what the driver holds in
// the queues asked for (both when the object is not given). A flush of the
// output takes its place in the port's output queue: it ends the writes,
// drains and breaks called before it that have not gone out yet (with their
// abort texts), and the requests called after it go out after it; set,
// update, get and getBaudRate called before it act at their places. A flush
// of the input alone waits for nothing and acts at once. Pending reads are
// left alone; a read that took bytes before a flush of the input and has not
// called back reads on (read.cc).
#include "frame/arguments.h"
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kFlush = {{"corvane:FlushBaton", "Flushing connection (PurgeComm)"}, "Flushing connection",
                                 "Flushing connection (PurgeComm)"};

class FlushRequest : public Transfer {
 public:
  FlushRequest(std::shared_ptr<WindowsPort> port, bool input, bool output)
      : Transfer(kFlush, std::move(port), output ? Queue::kOutput : Queue::kNone), input(input), output(output) {}
  // A flush withdrawn before its thread took it (its environment torn down)
  // still lets the reads go on.
  ~FlushRequest() override {
    if (purgeOwed) InputPurged();
  }

 private:
  // At the call: what is before it ends, and what it has in flight is
  // cancelled, so the flush acts on exactly the requests called before it;
  // the reads set aside what they have taken, and wait for the input purge.
  void TakePlace() override {
    if (output) StopOutputAhead();
    if (input) {
      MarkReadsFlushedLocked();
      purgeOwed = true;
    }
  }

  // The input is purged at once, on the flush's own thread: it waits for no
  // output, and the reads wait only for it.
  void BeforeTurn() override {
    if (!input) return;
    bool open = IssueOnPort([&](HANDLE handle) {
      if (!PurgeComm(handle, PURGE_RXCLEAR)) RecordCallFailure("PurgeComm", LastSystemError());
      return InFlight::kNone;
    });
    if (!open) RecordAborted();
    purgeOwed = false;
    InputPurged();
  }
  // While it waits for its turn it cancels again what those still have in
  // flight, where a cancel came too early for a call.
  bool ActsWhileQueued() const override { return true; }

  // Its turn comes once those have called back, so no write of this port is
  // in flight any more and PURGE_TXABORT would have nothing of ours to end.
  // TXCLEAR drops what the driver still holds of bytes that writes handed it.
  void Run() override {
    if (!output || failure.failed()) return;
    bool open = IssueOnPort([&](HANDLE handle) {
      if (!PurgeComm(handle, PURGE_TXCLEAR)) RecordCallFailure("PurgeComm", LastSystemError());
      return InFlight::kNone;
    });
    if (!open) RecordAborted();
  }

  const bool input;
  const bool output;
  bool purgeOwed = false;  // the reads wait for this flush's input purge
};

}  // namespace

Napi::Value corvane::Flush(const Napi::CallbackInfo& info) {
  FlushArguments arguments;
  if (!ReadFlushArguments(info, arguments)) return info.Env().Null();
  return StartOnPort<FlushRequest>(info.Env(), arguments.fd, arguments.callback, kFlush, arguments.input,
                                   arguments.output);
}
