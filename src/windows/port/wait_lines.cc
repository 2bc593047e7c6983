// waitLines(fd, callback): calls back once, at the next change of CTS, DSR,
// DCD or RI, with { cts, dsr, dcd, ri }, from WaitCommEvent with EV_CTS,
// EV_DSR, EV_RLSD and EV_RING, in the port's lines lane (transfer/transfer.h),
// which nothing else waits for.
//
// The head of the lane has the one WaitCommEvent of the port in flight; the
// waits behind it are ended by the same change, each as its turn comes (the
// port counts the changes). The mask of the events is the union of what set
// asks for (CTS and DSR) and what the wait needs; set leaves it alone while a
// wait is in flight, since a new mask would end the wait. The wait also
// watches EV_ERR and EV_BREAK: a line error is taken from ClearCommError as
// it happens, and ends a read that waits for its first byte (transfer/read.cc)
// instead of waiting for the next byte to show it. A device that has gone
// fails the wait (the driver's code), which is how a Port with nothing else
// pending learns of it.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/port/modem_lines.h"
#include "windows/transfer/line_errors.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kWaitLines = {{"corvane:WaitLinesRequest", "Waiting for line changes (WaitCommEvent)"},
                                     "Waiting for line changes", "Waiting for line changes (WaitCommEvent)"};

class WaitLinesRequest : public InputLinesRequest<Transfer> {
 public:
  WaitLinesRequest(std::shared_ptr<WindowsPort> port, bool keepAlive)
      : ResultRequest(kWaitLines, std::move(port), Queue::kLines) {
    keepsLoopAlive = keepAlive;
  }

 private:
  void TakePlace() override { changesAtCall = port->lineChanges; }

  void Run() override {
    for (;;) {
      bool changed = false;
      bool open = IssueOnPort([&](HANDLE) {
        changed = port->lineChanges != changesAtCall;
        if (changed) result = port->lastLines;
        return InFlight::kNone;
      });
      if (!open) return RecordAborted();
      if (changed) return;
      DWORD events = 0;
      if (!AwaitEvents(events)) return;
      if (events & kErrorEvents) TakeLineErrors();
      if (events & kLineEvents) return TakeLines();
      // A line error alone, or no event (the mask was changed): it waits on.
    }
  }

  // One WaitCommEvent; false, with the failure recorded, when it failed.
  bool AwaitEvents(DWORD& events) {
    bool pending = false;
    bool done = false;
    bool open = IssueOnPort([&](HANDLE handle) {
      // One event for the port's one wait in flight, closed with the port.
      if (!port->lineEvent) port->lineEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (!port->lineEvent) {
        RecordCallFailure("CreateEventA", LastSystemError());
        return InFlight::kNone;
      }
      DWORD mask = 0;
      GetCommMask(handle, &mask);
      DWORD wanted = port->modemEventsRefused ? (mask | kErrorEvents) & ~kLineEvents : mask | kErrorEvents | kLineEvents;
      if (wanted != mask && !SetCommMask(handle, wanted)) {
        RecordCallFailure("SetCommMask", LastSystemError());
        return InFlight::kNone;
      }
      overlapped = {};
      overlapped.hEvent = port->lineEvent;
      if (WaitCommEvent(handle, &events, &overlapped)) {
        done = true;
        return InFlight::kNone;
      }
      DWORD code = GetLastError();
      if (code == ERROR_IO_PENDING) {
        pending = port->commWaitIssued = true;
        return InFlight::kOverlapped;
      }
      done = ModemEventsRefused(code, events);
      if (!done) RecordCallFailure("WaitCommEvent", static_cast<int32_t>(code));
      return InFlight::kNone;
    });
    if (!open) return RecordAborted(), false;
    if (done) return true;
    if (!pending) return false;
    // Waited for without the lock: close and the teardown cancel it.
    DWORD count = 0;
    DWORD code = AwaitOverlapped(count);
    bool ended = code == ERROR_SUCCESS;
    CallWhileInFlight([&](HANDLE) {
      port->commWaitIssued = false;
      if (ended) return;
      ended = ModemEventsRefused(code, events);
      // Ended without close or the teardown asking: Wine cancels a wait
      // whose mask has changed (Windows ends it with no event), and one on a
      // device without modem lines, which it cannot wait on at all.
      if (code == ERROR_OPERATION_ABORTED && !StoppedLocked()) {
        if (port->modemEventsRefused) {
          code = ERROR_NOT_SUPPORTED;
        } else {
          ended = true;
          events = 0;
        }
      }
    });
    EndOfIo();
    if (!ended) return RecordCallFailure("WaitCommEvent", static_cast<int32_t>(code)), false;
    return true;
  }

  // Port's lock held. Wine refuses to wait for the modem lines of a device
  // that has none (a pseudo-terminal), at the call or as the wait's outcome:
  // from then on the port's waits watch the line errors alone (a wait that
  // Wine cannot make then fails with 50, ERROR_NOT_SUPPORTED, the code of
  // get on such a device). True when the wait is made again.
  bool ModemEventsRefused(DWORD code, DWORD& events) {
    if (code != ERROR_NOT_SUPPORTED || port->modemEventsRefused) return false;
    port->modemEventsRefused = true;
    events = 0;
    return true;
  }

  // The line errors, as they happen, for the reads.
  void TakeLineErrors() {
    IssueOnPort([&](HANDLE handle) {
      DWORD errors = 0;
      COMSTAT status = {};
      if (ClearCommError(handle, &errors, &status)) port->lineErrors |= errors & kLineErrors;
      if (port->lineErrors != 0) {
        for (Transfer* read : port->queue.Of(Lane::kReads)) read->LineErrorSeenLocked();
      }
      return InFlight::kNone;
    });
  }

  void TakeLines() {
    CallOnPort([&](HANDLE handle) {
      DWORD status = 0;
      if (!GetCommModemStatus(handle, &status)) return RecordCallFailure("GetCommModemStatus", LastSystemError());
      result = InputLinesOf(status, kModemLineBits);
      port->lastLines = result;
      ++port->lineChanges;
    });
  }

  uint64_t changesAtCall = 0;  // the port's count of changes at the call
};

}  // namespace

Napi::Value corvane::WaitLines(const Napi::CallbackInfo& info) {
  WaitLinesArguments arguments;
  if (!ReadWaitLinesArguments(info, arguments)) return info.Env().Null();
  return StartOnPort<WaitLinesRequest>(info.Env(), arguments.fd, arguments.callback, kWaitLines, arguments.keepAlive);
}
