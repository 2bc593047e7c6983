// update(fd, { baudRate, dataBits, parity, stopBits, rtscts, xon, xoff },
// callback): changes the speed of an open port, and those of the other line
// settings that are given; the rest stay as the device has them.
#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port/line_settings.h"
#include "linux/port/port_baton.h"

namespace {

// Writes the given settings into `settings` by open's own rule: the rule
// fills a copy, and only the fields of the given keys are taken from it.
// Returns 0, or EINVAL (settings unchanged) for a character size outside 5
// to 8.
int ApplyLineChanges(const LineChanges& changes, struct termios2& settings) {
  LineOptions options;
  options.baudRate = 1;
  options.dataBits = changes.dataBits.value_or(8);
  options.parity = changes.parity.value_or(Parity::kNone);
  options.stopBits = changes.stopBits.value_or(StopBits::kOne);
  options.rtscts = changes.rtscts.value_or(false);
  options.xon = changes.xon.value_or(false);
  options.xoff = changes.xoff.value_or(false);
  struct termios2 opened = settings;
  if (int code = ApplyLineOptions(options, opened)) return code;

  auto take = [](tcflag_t& field, tcflag_t from, tcflag_t bits) { field = (field & ~bits) | (from & bits); };
  if (changes.dataBits) take(settings.c_cflag, opened.c_cflag, CSIZE);
  if (changes.parity) take(settings.c_cflag, opened.c_cflag, PARENB | PARODD | CMSPAR);
  if (changes.stopBits) take(settings.c_cflag, opened.c_cflag, CSTOPB);
  if (changes.rtscts) take(settings.c_cflag, opened.c_cflag, CRTSCTS);
  if (changes.xon) take(settings.c_iflag, opened.c_iflag, IXON);
  if (changes.xoff) take(settings.c_iflag, opened.c_iflag, IXOFF);
  return 0;
}

class UpdateBaton : public PortBaton {
 public:
  UpdateBaton(const Napi::Function& callback, int64_t fd, int32_t baudRate, const LineChanges& changes)
      : PortBaton(callback, "UpdateBaton", fd), baudRate(baudRate), changes(changes) {}

  void Execute() override {
    // As at open: refused before any system call.
    if (changes.stopBits == StopBits::kOneAndHalf) {
      return RecordFailureText("Update", "1.5 stop bits do not exist on Linux", EINVAL);
    }
    WithPortFd("Update (TCGETS2)", [this](int fd) {
      struct termios2 settings = {};
      if (int code = ReadTerminalSettings(fd, settings)) return RecordFailure("Update (TCGETS2)", code);
      if (int code = ApplyBaudRate(baudRate, settings)) return RecordFailure("Update (TCSETS2)", code);
      if (int code = ApplyLineChanges(changes, settings)) return RecordFailure("Update (TCSETS2)", code);
      if (int code = WriteTerminalSettings(fd, settings)) RecordFailure("Update (TCSETS2)", code);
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
  (new UpdateBaton(arguments.callback, arguments.fd, arguments.baudRate, arguments.changes))->Queue();
  return info.Env().Undefined();
}
