// update(fd, { baudRate }, callback): changes the baud rate of an open port
// and nothing else.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/port/port_baton.h"
#include "windows/port_lookup.h"

namespace {

constexpr PortRequestName kUpdate = {"UpdateBaton", "Update (GetCommState)"};

class UpdateBaton : public PortBaton {
 public:
  UpdateBaton(const Napi::Function& callback, std::shared_ptr<WindowsPort> port, int32_t baudRate)
      : PortBaton(callback, kUpdate, std::move(port)), baudRate(baudRate) {}

  // Read, change the rate alone, write back: every other setting stays as
  // the device holds it now. The port's lock makes the pair atomic against
  // the other requests of this module on the port.
  void Execute() override {
    WithOpenPort([&](HANDLE handle) {
      DCB dcb = {};
      dcb.DCBlength = sizeof(DCB);
      if (!GetCommState(handle, &dcb)) return RecordCallFailure();
      dcb.BaudRate = static_cast<DWORD>(baudRate);
      if (!SetCommState(handle, &dcb)) return RecordFailure("Update (SetCommState)", LastSystemError());
    });
  }

 private:
  const int32_t baudRate;
};

}  // namespace

Napi::Value corvane::Update(const Napi::CallbackInfo& info) {
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  auto port = FindPortOrRefuse(arguments.fd, arguments.callback, kUpdate);
  if (port) (new UpdateBaton(arguments.callback, std::move(port), arguments.baudRate))->Queue();
  return info.Env().Undefined();
}
