// update(fd, { baudRate }, callback): changes the baud rate of an open port
// and nothing else.
#include "frame/arguments.h"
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
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object");
  Napi::Object options = info[1].ToObject();
  if (!options.Has("baudRate")) return ThrowTypeError(env, "\"baudRate\" must be set on options object");
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function");

  int32_t baudRate = GetIntOption(options, "baudRate");
  Napi::Function callback = info[2].As<Napi::Function>();
  auto port = FindPortOrRefuse(fd, callback, kUpdate);
  if (port) (new UpdateBaton(callback, std::move(port), baudRate))->Queue();
  return env.Undefined();
}
