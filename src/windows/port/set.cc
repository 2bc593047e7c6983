// set(fd, { brk, rts, cts, dtr, dsr }, callback): drives RTS, DTR and break,
// and chooses whether the event mask watches CTS and DSR. Every call sets all
// five; an absent key reads as false.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "windows/port_record.h"

namespace {

// Replaces the CTS and DSR bits of an event mask; the other bits stay.
uint32_t EventMaskWith(uint32_t mask, bool cts, bool dsr) {
  mask &= ~static_cast<uint32_t>(EV_CTS | EV_DSR);
  if (cts) mask |= EV_CTS;
  if (dsr) mask |= EV_DSR;
  return mask;
}

constexpr RequestName kSet = {"corvane:SetBaton", "Setting options on COM port (SetCommMask)"};

class SetBaton : public PortBaton<WindowsPort> {
 public:
  SetBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port, const ModemLineOptions& lines)
      : PortBaton(callback, kSet, std::move(port)), lines(lines) {}

  // Only the mask is reported: line actions fail silently (a virtual port may
  // not support them), and a failed GetCommMask leaves the mask at 0.
  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      EscapeCommFunction(handle, lines.rts ? SETRTS : CLRRTS);
      EscapeCommFunction(handle, lines.dtr ? SETDTR : CLRDTR);
      EscapeCommFunction(handle, lines.brk ? SETBREAK : CLRBREAK);

      DWORD mask = 0;
      GetCommMask(handle, &mask);
      if (!SetCommMask(handle, EventMaskWith(mask, lines.cts, lines.dsr))) RecordFailure(LastSystemError());
    });
  }

 private:
  const ModemLineOptions lines;
};

}  // namespace

Napi::Value corvane::Set(const Napi::CallbackInfo& info) {
  SetArguments arguments;
  if (!ReadSetArguments(info, arguments)) return info.Env().Null();
  return QueueOnPort<SetBaton>(Ports(), info.Env(), arguments.fd, arguments.callback, kSet, arguments.lines);
}
