// getBaudRate(fd, callback): reads back the output speed.
#include "frame/entry_points.h"
#include "frame/result_batons.h"
#include "linux/linux_port.h"
#include "linux/port/line_settings.h"

namespace {

const RequestName kGetBaudRate = {"corvane:GetBaudRateBaton", "Getting baud rate (TCGETS2)"};

class GetBaudRateBaton : public BaudRateBaton<LinuxPort> {
 public:
  GetBaudRateBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : BaudRateBaton(callback, kGetBaudRate, std::move(port)) {}

  // The kernel keeps c_ospeed as the rate itself, whether it was set through
  // a standard rate or through BOTHER.
  void Execute() override {
    WithOpenPort([this](int fd) {
      struct termios2 settings = {};
      if (int code = ReadTerminalSettings(fd, settings)) return RecordFailure(code);
      baudRate = settings.c_ospeed;
    });
  }
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  return QueuePortBaton<GetBaudRateBaton>(info, Ports(), kGetBaudRate);
}
