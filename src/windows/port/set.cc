// set(fd, { brk, rts, cts, dtr, dsr }, callback): drives RTS, DTR and break,
// and chooses whether the event mask watches CTS and DSR, at its place in the
// port's output queue (transfer/transfer.h). Every call sets all five; an
// absent key reads as false.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

// Replaces the CTS and DSR bits of an event mask; the other bits stay.
uint32_t EventMaskWith(uint32_t mask, bool cts, bool dsr) {
  mask &= ~static_cast<uint32_t>(EV_CTS | EV_DSR);
  if (cts) mask |= EV_CTS;
  if (dsr) mask |= EV_DSR;
  return mask;
}

constexpr TransferName kSet = {{"corvane:SetBaton", "Setting options on COM port (SetCommMask)"},
                               "Setting options on COM port", "Setting options on COM port (SetCommMask)"};

class SetRequest : public Transfer {
 public:
  SetRequest(std::shared_ptr<WindowsPort> port, const ModemLineOptions& lines)
      : Transfer(kSet, std::move(port), Queue::kOutput), lines(lines) {}

 private:
  // Only the mask is reported: line actions fail silently (a virtual port may
  // not support them), and a failed GetCommMask leaves the mask at 0.
  void Run() override {
    CallOnPort([&](HANDLE handle) {
      EscapeCommFunction(handle, lines.rts ? SETRTS : CLRRTS);
      EscapeCommFunction(handle, lines.dtr ? SETDTR : CLRDTR);
      EscapeCommFunction(handle, lines.brk ? SETBREAK : CLRBREAK);

      DWORD mask = 0;
      GetCommMask(handle, &mask);
      if (!SetCommMask(handle, EventMaskWith(mask, lines.cts, lines.dsr))) {
        RecordCallFailure("SetCommMask", LastSystemError());
      }
    });
  }

  const ModemLineOptions lines;
};

}  // namespace

Napi::Value corvane::Set(const Napi::CallbackInfo& info) {
  SetArguments arguments;
  if (!ReadSetArguments(info, arguments)) return info.Env().Null();
  return StartOnPort<SetRequest>(info.Env(), arguments.fd, arguments.callback, kSet, arguments.lines);
}
