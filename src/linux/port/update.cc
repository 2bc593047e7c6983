// update(fd, { baudRate }, callback): changes the speed of an open port alone.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port/line_settings.h"
#include "linux/port/port_baton.h"

namespace {

class UpdateBaton : public PortBaton {
 public:
  UpdateBaton(const Napi::Function& callback, int64_t fd, int32_t baudRate)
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
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  (new UpdateBaton(arguments.callback, arguments.fd, arguments.baudRate))->Queue();
  return info.Env().Undefined();
}
