// update(fd, { baudRate, dataBits, parity, stopBits, rtscts, xon, xoff },
// callback): changes the baud rate of an open port, and those of the other
// line settings that are given, at its place in the port's output queue
// (transfer/transfer.h); the rest stay as the device has them.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/port/device_settings.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kUpdate = {{"corvane:ConnectionOptionsBaton", "Update (GetCommState)"}, "Update",
                                  "Update (GetCommState)"};

// Writes the given settings into a DCB that GetCommState filled, by open's
// own rule: the rule fills a copy, and only the fields of the given keys are
// taken from it. DTR control stays. Turning RTS/CTS off leaves RTS raised
// where the driver was driving it (open would hold it off until `set`, which
// an update has no part in); where flow control was off already, RTS stays.
void ApplyLineChanges(const LineChanges& changes, DCB& dcb) {
  LineOptions options;
  options.baudRate = static_cast<int32_t>(dcb.BaudRate);
  options.dataBits = changes.dataBits.value_or(0);
  options.parity = changes.parity.value_or(Parity::kNone);
  options.stopBits = changes.stopBits.value_or(StopBits::kOne);
  options.rtscts = changes.rtscts.value_or(false);
  options.xon = changes.xon.value_or(false);
  options.xoff = changes.xoff.value_or(false);
  DCB opened = dcb;
  ApplyLineOptions(options, opened);

  if (changes.dataBits) dcb.ByteSize = opened.ByteSize;
  if (changes.parity) dcb.Parity = opened.Parity;
  if (changes.stopBits) dcb.StopBits = opened.StopBits;
  if (changes.rtscts) {
    dcb.fOutxCtsFlow = opened.fOutxCtsFlow;
    if (*changes.rtscts) {
      dcb.fRtsControl = opened.fRtsControl;
    } else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
  }
  if (changes.xon) dcb.fOutX = opened.fOutX;
  if (changes.xoff) dcb.fInX = opened.fInX;
}

class UpdateRequest : public Transfer {
 public:
  UpdateRequest(std::shared_ptr<WindowsPort> port, int32_t baudRate,
                const LineChanges& changes)
      : Transfer(kUpdate, std::move(port), Queue::kOutput), baudRate(baudRate), changes(changes) {}

 private:
  // Read, change what is given, write back: every other setting stays as the
  // device holds it now. The port's lock makes the pair atomic against the
  // other requests of this module on the port.
  void Run() override {
    CallOnPort([&](HANDLE handle) {
      DCB dcb = {};
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordCallFailure("GetCommState", LastSystemError());
      dcb.BaudRate = static_cast<DWORD>(baudRate);
      ApplyLineChanges(changes, dcb);
      if (!SetCommState(handle, &dcb)) return RecordCallFailure("SetCommState", LastSystemError());
    });
  }

  const int32_t baudRate;
  const LineChanges changes;
};

}  // namespace

Napi::Value corvane::Update(const Napi::CallbackInfo& info) {
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  return StartOnPort<UpdateRequest>(info.Env(), arguments.fd, arguments.callback, kUpdate, arguments.baudRate,
                                    arguments.changes);
}
