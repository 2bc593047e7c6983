// open(path, options, callback): opens a terminal device, takes its lock,
// writes its line settings and calls back with its fd.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/open_baton.h"
#include "linux/port_record.h"
#include "linux/port/line_settings.h"

namespace {

constexpr const char* kReadLabel = "Open (TCGETS2)";
constexpr const char* kWriteLabel = "Open (TCSETS2)";

// A device without modem lines (a pseudo-terminal) refuses these requests;
// open goes on without them.
bool LacksModemLines(int code) { return code == ENOTTY || code == EINVAL; }

class LinuxOpenBaton : public OpenBaton {
 public:
  LinuxOpenBaton(const Napi::Function& callback, std::string path, const LineOptions& options)
      : OpenBaton(callback, std::move(path), options) {}

  void Execute() override {
    if (options.stopBits == StopBits::kOneAndHalf) {
      return RecordFailureText(OpenLabel().c_str(), "1.5 stop bits do not exist on Linux", EINVAL);
    }

    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RecordFailure(OpenLabel().c_str(), errno, "open");
    // Like Windows share modes: a locked open excludes every other open that
    // honours locks, an ordinary one excludes locked opens.
    if (flock(fd, (options.lock ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      int code = errno == EWOULDBLOCK ? EBUSY : errno;
      RecordFailure(OpenLabel().c_str(), code, "flock");
      close(fd);
      return;
    }

    struct termios2 settings = {};
    if (int code = ReadTerminalSettings(fd, settings)) return FailAndClose(fd, kReadLabel, code);
    // What arrived before the call is stale; what a device sends once the
    // settings and lines below take (an answer to DTR's rise) is not.
    if (ioctl(fd, TCFLSH, TCIOFLUSH) != 0) return FailAndClose(fd, "Open (tcflush)", errno);
    if (int code = ApplyLineOptions(options, settings)) return FailAndClose(fd, kWriteLabel, code);
    if (int code = WriteTerminalSettings(fd, settings)) return FailAndClose(fd, kWriteLabel, code);
    // The kernel answers 0 even where the driver kept other settings (a
    // pseudo-terminal keeps 8 data bits and no parity): read them back, as
    // stty does.
    struct termios2 readBack = {};
    if (int code = ReadTerminalSettings(fd, readBack)) return FailAndClose(fd, kReadLabel, code);
    std::string notTaken = SettingNotTaken(settings, readBack);
    if (!notTaken.empty()) {
      RecordFailureText(kWriteLabel, ("the device did not take " + notTaken).c_str(), EINVAL, "TCSETS2");
      close(fd);
      return;
    }

    if (options.rtscts && options.rtsMode == RtsMode::kToggle) {
      struct serial_rs485 rs485 = {};
      rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
      if (ioctl(fd, TIOCSRS485, &rs485) != 0) {
        return FailAndClose(fd, "Open (TIOCSRS485)", errno == ENOSYS ? ENOTTY : errno);
      }
    }

    int dtr = TIOCM_DTR;
    unsigned long request = options.hupcl ? TIOCMBIS : TIOCMBIC;
    if (ioctl(fd, request, &dtr) != 0 && !LacksModemLines(errno)) {
      return FailAndClose(fd, options.hupcl ? "Open (TIOCMBIS)" : "Open (TIOCMBIC)", errno);
    }

    Ports().Add(fd, std::make_shared<LinuxPort>(fd));
    result = fd;
  }

 private:
  // The whole path, unless it would crowd the system's text out of the message.
  std::string OpenLabel() const { return OpenFailureLabel(path, kErrorTextSize - 64); }

  void FailAndClose(int fd, const char* label, int code) {
    RecordFailure(label, code);
    close(fd);
  }
};

}  // namespace

Napi::Value corvane::Open(const Napi::CallbackInfo& info) {
  OpenArguments arguments;
  if (!ReadOpenArguments(info, arguments)) return info.Env().Null();
  (new LinuxOpenBaton(arguments.callback, std::move(arguments.path), arguments.options))->Queue();
  return info.Env().Undefined();
}
