// update(fd, { baudRate }, callback): changes the baud rate of an open port
// and nothing else.
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

class ConnectionOptionsBaton : public Baton {
 public:
  ConnectionOptionsBaton(const Napi::Function& callback, int32_t fd, int32_t baudRate)
      : Baton(callback, "ConnectionOptionsBaton"), fd(fd), baudRate(baudRate) {}

  // Read, change the rate alone, write back: every other setting stays as
  // the device holds it now. Not atomic against other requests on the port.
  void Execute() override {
    HANDLE handle = HandleFromFd(fd);
    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(handle, &dcb)) return RecordFailure("Update (GetCommState)");
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    if (!SetCommState(handle, &dcb)) return RecordFailure("Update (SetCommState)");
  }

 private:
  const int32_t fd;
  const int32_t baudRate;
};

}  // namespace

Napi::Value Update(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object");
  Napi::Object options = info[1].ToObject();
  if (!options.Has("baudRate")) return ThrowTypeError(env, "\"baudRate\" must be set on options object");
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function");

  int32_t baudRate = GetIntOption(options, "baudRate");
  (new ConnectionOptionsBaton(info[2].As<Napi::Function>(), fd, baudRate))->Queue();
  return env.Undefined();
}
