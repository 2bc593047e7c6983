// update(fd, { baudRate }, callback): changes the speed of an open port alone.
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port/line_settings.h"
#include "linux/port/port_baton.h"

namespace {

class UpdateBaton : public PortBaton {
 public:
  UpdateBaton(const Napi::Function& callback, int32_t fd, int32_t baudRate)
      : PortBaton(callback, "UpdateBaton", fd), baudRate(baudRate) {}

  void Execute() override {
    WithPortFd("Update (TCGETS2)", [this](int fd) {
      struct termios2 settings = {};
      if (int code = ReadTerminalSettings(fd, settings)) return RecordFailure("Update (TCGETS2)", code);
      if (int code = ApplyBaudRate(baudRate, settings)) return RecordFailure("Update (TCSETS2)", code);
      if (int code = WriteTerminalSettings(fd, settings)) RecordFailure("Update (TCSETS2)", code);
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
  (new UpdateBaton(info[2].As<Napi::Function>(), fd, baudRate))->Queue();
  return env.Undefined();
}
