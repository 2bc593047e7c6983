// set(fd, { brk, rts, cts, dtr, dsr }, callback): drives RTS, DTR and break,
// at its place in the port's output (line_request.h). An absent key reads as
// false; cts and dsr choose nothing on Linux. The first call that fails is
// reported and the rest are not made.
#include <sys/ioctl.h>

#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"

namespace {

const RequestName kSet = {"corvane:SetBaton", "Setting options on port (TIOCMBIS)"};
constexpr const char* kLowerLabel = "Setting options on port (TIOCMBIC)";
constexpr const char* kBreakLabel = "Setting options on port (TIOCSBRK)";
constexpr const char* kClearBreakLabel = "Setting options on port (TIOCCBRK)";

class SetRequest : public LineRequest {
 public:
  explicit SetRequest(const ModemLineOptions& lines) : LineRequest(kSet), lines(lines) {}

 private:
  void Run(int fd) override {
    int raise = (lines.rts ? TIOCM_RTS : 0) | (lines.dtr ? TIOCM_DTR : 0);
    int lower = (lines.rts ? 0 : TIOCM_RTS) | (lines.dtr ? 0 : TIOCM_DTR);
    if (raise && ioctl(fd, TIOCMBIS, &raise) != 0) return Fail(errno);
    if (lower && ioctl(fd, TIOCMBIC, &lower) != 0) return FailAs(kLowerLabel, errno);
    if (lines.brk) {
      if (ioctl(fd, TIOCSBRK) != 0) FailAs(kBreakLabel, errno);
    } else if (ioctl(fd, TIOCCBRK) != 0) {
      FailAs(kClearBreakLabel, errno);
    }
  }

  const ModemLineOptions lines;
};

}  // namespace

Napi::Value corvane::Set(const Napi::CallbackInfo& info) {
  SetArguments arguments;
  if (!ReadSetArguments(info, arguments)) return info.Env().Null();
  return StartLineCall<SetRequest>(info.Env(), arguments.fd, arguments.callback, kSet, arguments.lines);
}
