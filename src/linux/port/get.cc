// get(fd, callback): reads CTS, DSR, DCD and RI, and the driver's low-latency
// flag, at its place in the port's output (line_request.h).
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"
#include "linux/port/modem_lines.h"

namespace {

const RequestName kGet = {"corvane:GetBaton", "Getting control settings on port (TIOCMGET)"};

class GetRequest : public ModemStatusRequest<LineRequest> {
 public:
  GetRequest() : ResultRequest(kGet) {}

 private:
  void Run(int fd) override {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return Fail(errno);
    static_cast<InputLines&>(result) = InputLinesOf(static_cast<uint32_t>(lines), kModemLineBits);
    // A driver without serial_struct has no such flag: false.
    struct serial_struct serial = {};
    result.lowLatency = ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
  }
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartLineCall<GetRequest>(info.Env(), fd, callback, kGet);
  });
}
