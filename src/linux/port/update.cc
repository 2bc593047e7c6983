// update(fd, { baudRate, dataBits, parity, stopBits, rtscts, xon, xoff },
// callback): changes the speed of an open port, and those of the other line
// settings that are given; the rest stay as the device has them.
#include <cerrno>
#include <string>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/port_baton.h"
#include "linux/linux_port.h"
#include "linux/port/line_settings.h"

namespace {

const RequestName kUpdate = {"corvane:ConnectionOptionsBaton", "Update (TCGETS2)"};
constexpr const char* kWriteLabel = "Update (TCSETS2)";

class ConnectionOptionsBaton : public PortBaton<LinuxPort> {
 public:
  ConnectionOptionsBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port, int32_t baudRate,
              const LineChanges& changes)
      : PortBaton(callback, kUpdate, std::move(port)), baudRate(baudRate), changes(changes) {}

  void Execute() override {
    // As at open: refused before any system call.
    if (changes.stopBits == StopBits::kOneAndHalf) {
      return RecordFailureText("Update", "1.5 stop bits do not exist on Linux", EINVAL);
    }
    WithOpenPort([this](int fd) {
      struct termios2 before = {};
      if (int code = ReadTerminalSettings(fd, before)) return RecordFailure(code);
      struct termios2 settings = before;
      if (int code = ApplyBaudRate(baudRate, settings)) return RecordFailure(kWriteLabel, code);
      if (int code = ApplyLineChanges(changes, settings)) return RecordFailure(kWriteLabel, code);
      if (int code = WriteTerminalSettings(fd, settings)) return RecordFailure(kWriteLabel, code);
      // As at open: the kernel answers 0 even where the driver kept other
      // settings, so they are read back.
      struct termios2 readBack = {};
      if (int code = ReadTerminalSettings(fd, readBack)) return RecordFailure(code);
      std::string notTaken = SettingNotTaken(settings, readBack);
      if (notTaken.empty()) return;
      RecordFailureText(kWriteLabel, ("the device did not take " + notTaken).c_str(), EINVAL, "TCSETS2");
      // A refused update leaves the port as it was, which is what the
      // caller still holds to be in force.
      WriteTerminalSettings(fd, before);
    });
  }

 private:
  const int32_t baudRate;
  const LineChanges changes;
};

}  // namespace

Napi::Value corvane::Update(const Napi::CallbackInfo& info) {
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  return QueueOnPort<ConnectionOptionsBaton>(Ports(), info.Env(), arguments.fd, arguments.callback, kUpdate, arguments.baudRate,
                                  arguments.changes);
}
