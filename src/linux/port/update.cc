// update(fd, { baudRate }, callback): changes the speed of an open port alone.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port/line_settings.h"
#include "linux/port/port_baton.h"
#include "linux/port_lookup.h"

namespace {

const RequestName kUpdate = {"corvane:UpdateBaton", "Update (TCGETS2)"};
constexpr const char* kWriteLabel = "Update (TCSETS2)";

class UpdateBaton : public PortBaton {
 public:
  UpdateBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port, int32_t baudRate)
      : PortBaton(callback, kUpdate, std::move(port)), baudRate(baudRate) {}

  void Execute() override {
    WithPortFd([this](int fd) {
      struct termios2 settings = {};
      if (int code = ReadTerminalSettings(fd, settings)) return RecordFailure(label, code);
      if (int code = ApplyBaudRate(baudRate, settings)) return RecordFailure(kWriteLabel, code);
      if (int code = WriteTerminalSettings(fd, settings)) RecordFailure(kWriteLabel, code);
    });
  }

 private:
  const int32_t baudRate;
};

}  // namespace

Napi::Value corvane::Update(const Napi::CallbackInfo& info) {
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  if (auto port = FindPortOrRefuse(info.Env(), arguments.fd, arguments.callback, kUpdate)) {
    (new UpdateBaton(arguments.callback, std::move(port), arguments.baudRate))->Queue();
  }
  return info.Env().Undefined();
}
