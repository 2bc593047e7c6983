// update(fd, { baudRate, dataBits, parity, stopBits, rtscts, xon, xoff },
// callback): changes the speed of an open port, and those of the other line
// settings that are given, at its place in the port's output
// (line_request.h); the rest stay as the device has them.
#include <string>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"
#include "linux/port/line_settings.h"

namespace {

const RequestName kUpdate = {"corvane:ConnectionOptionsBaton", "Update (TCGETS2)"};
constexpr const char* kWriteLabel = "Update (TCSETS2)";

class UpdateRequest : public LineRequest {
 public:
  UpdateRequest(int32_t baudRate, const LineChanges& changes)
      : LineRequest(kUpdate), baudRate(baudRate), changes(changes) {}

 private:
  void Run(int fd) override {
    // As at open: refused before any system call.
    if (changes.stopBits == StopBits::kOneAndHalf) {
      return FailAsWithText("Update", "1.5 stop bits do not exist on Linux", EINVAL);
    }
    struct termios2 before = {};
    if (int code = ReadTerminalSettings(fd, before)) return Fail(code);
    struct termios2 settings = before;
    if (int code = ApplyBaudRate(baudRate, settings)) return FailAs(kWriteLabel, code);
    if (int code = ApplyLineChanges(changes, settings)) return FailAs(kWriteLabel, code);
    if (int code = WriteTerminalSettings(fd, settings)) return FailAs(kWriteLabel, code);
    // As at open: the kernel answers 0 even where the driver kept other
    // settings, so they are read back.
    struct termios2 readBack = {};
    if (int code = ReadTerminalSettings(fd, readBack)) return Fail(code);
    std::string notTaken = SettingNotTaken(settings, readBack);
    if (notTaken.empty()) return;
    FailAsWithText(kWriteLabel, ("the device did not take " + notTaken).c_str(), EINVAL, "TCSETS2");
    // A refused update leaves the port as it was, which is what the caller
    // still holds to be in force.
    WriteTerminalSettings(fd, before);
  }

  const int32_t baudRate;
  const LineChanges changes;
};

}  // namespace

Napi::Value corvane::Update(const Napi::CallbackInfo& info) {
  UpdateArguments arguments;
  if (!ReadUpdateArguments(info, arguments)) return info.Env().Null();
  return StartLineCall<UpdateRequest>(info.Env(), arguments.fd, arguments.callback, kUpdate, arguments.baudRate,
                                      arguments.changes);
}
