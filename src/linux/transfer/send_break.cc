// sendBreak(fd, milliseconds, callback): holds the line in the break state
// for that long (TIOCSBRK, a wait, TIOCCBRK), in its place in the port's
// output: it starts once the writes called before it have been handed to the
// kernel and have left (as TCSBRK does), and the output called after it waits
// for its end. It waits on the port's thread (line_request.h); close, or a
// flush called after it, ends it, releasing the line first, with "Operation
// canceled".
#include <sys/ioctl.h>

#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"

namespace {

const RequestName kSendBreak = {"corvane:SendBreakBaton", "Sending a break (TIOCSBRK)"};
constexpr const char* kDrainLabel = "Sending a break (tcdrain)";
constexpr const char* kClearLabel = "Sending a break (TIOCCBRK)";

class BreakRequest : public LineRequest {
 public:
  explicit BreakRequest(uint32_t milliseconds) : LineRequest(kSendBreak), milliseconds(milliseconds) {}

  bool EndedByFlush() const override { return true; }

 private:
  void Run(int fd) override {
    if (int code = BlockingCall(fd, TCSBRK, 1)) return code == ECANCELED ? Fail(code) : FailAs(kDrainLabel, code);
    if (int code = BlockingCall(fd, TIOCSBRK, 0)) return Fail(code);
    bool stopped = !Wait(milliseconds);
    // The line is released whatever ended the wait.
    int code = 0;
    while (ioctl(fd, TIOCCBRK) != 0) {
      if (errno != EINTR) {
        code = errno;
        break;
      }
    }
    if (stopped) {
      Fail(ECANCELED);
    } else if (code) {
      FailAs(kClearLabel, code);
    }
  }

  const uint32_t milliseconds;
};

}  // namespace

Napi::Value corvane::SendBreak(const Napi::CallbackInfo& info) {
  SendBreakArguments arguments;
  if (!ReadSendBreakArguments(info, arguments)) return info.Env().Null();
  return StartLineCall<BreakRequest>(info.Env(), arguments.fd, arguments.callback, kSendBreak,
                                     arguments.milliseconds);
}
