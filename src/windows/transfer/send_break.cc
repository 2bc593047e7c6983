// sendBreak(fd, milliseconds, callback): a break of that length at its place
// in the port's output queue. It begins once the writes called before it have
// gone out and the driver has sent their last bytes (FlushFileBuffers, as a
// drain), and the requests called after it wait for its end. The wait runs on
// the break's own thread, on an event that close or a flush called after it
// sets to end the break early; the break is cleared in every case once it was
// set.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kSendBreak = {{"corvane:SendBreakBaton", "Sending a break (SetCommBreak)"}, "Sending a break",
                                     "Sending a break (SetCommBreak)"};

class BreakRequest : public Transfer {
 public:
  BreakRequest(std::shared_ptr<WindowsPort> port, uint32_t milliseconds)
      : Transfer(kSendBreak, std::move(port), Queue::kOutput), milliseconds(milliseconds) {}

  bool EndedByFlush() const override { return true; }

 private:
  void Run() override {
    wakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!wakeEvent) return RecordCallFailure("CreateEventA", LastSystemError());
    if (DrainOutput()) Break();
    CloseHandle(wakeEvent);
  }

  // False, with the failure recorded, when the break must not begin: the
  // drain failed or was ended.
  bool DrainOutput() {
    BOOL drained = FALSE;
    int32_t code = 0;
    if (IssueOnPort([](HANDLE) { return InFlight::kCall; })) {
      drained = FlushFileBuffers(port->handle);
      code = LastSystemError();
      EndOfIo();
    }
    if (drained) return true;
    if (Stopped()) {
      RecordAborted();
    } else {
      RecordCallFailure("FlushFileBuffers", code);
    }
    return false;
  }

  void Break() {
    bool set = false;
    bool open = IssueOnPort([&](HANDLE handle) {
      if (!SetCommBreak(handle)) {
        RecordCallFailure("SetCommBreak", LastSystemError());
        return InFlight::kNone;
      }
      set = true;
      return InFlight::kWait;
    });
    if (!open) return RecordAborted();
    if (!set) return;
    DWORD waited = WaitForSingleObject(wakeEvent, milliseconds);
    int32_t waitCode = LastSystemError();
    // Still in flight, so close has not closed the handle: the line is
    // cleared also when close ended the wait.
    BOOL cleared = FALSE;
    int32_t clearCode = 0;
    CallWhileInFlight([&](HANDLE handle) {
      cleared = ClearCommBreak(handle);
      clearCode = LastSystemError();
    });
    EndOfIo();
    if (waited == WAIT_OBJECT_0) return RecordAborted();
    if (waited == WAIT_FAILED) return RecordCallFailure("WaitForSingleObject", waitCode);
    if (!cleared) RecordCallFailure("ClearCommBreak", clearCode);
  }

  const uint32_t milliseconds;
};

}  // namespace

Napi::Value corvane::SendBreak(const Napi::CallbackInfo& info) {
  SendBreakArguments arguments;
  if (!ReadSendBreakArguments(info, arguments)) return info.Env().Null();
  return StartOnPort<BreakRequest>(info.Env(), arguments.fd, arguments.callback, kSendBreak, arguments.milliseconds);
}
