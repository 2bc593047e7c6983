// getBaudRate(fd, callback): reads back the output speed, at its place in the
// port's output (line_request.h).
#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"
#include "linux/port/line_settings.h"

namespace {

const RequestName kGetBaudRate = {"corvane:GetBaudRateBaton", "Getting baud rate (TCGETS2)"};

class GetBaudRateRequest : public BaudRateRequest<LineRequest> {
 public:
  GetBaudRateRequest() : ResultRequest(kGetBaudRate) {}

 private:
  // The kernel keeps c_ospeed as the rate itself, whether it was set through
  // a standard rate or through BOTHER.
  void Run(int fd) override {
    struct termios2 settings = {};
    if (int code = ReadTerminalSettings(fd, settings)) return Fail(code);
    result = settings.c_ospeed;
  }
};

}  // namespace

Napi::Value corvane::GetBaudRate(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartLineCall<GetBaudRateRequest>(info.Env(), fd, callback, kGetBaudRate);
  });
}
