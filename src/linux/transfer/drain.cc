// drain(fd, callback): waits for the output called before it on the port to
// be handed to the kernel, then for the kernel to send it (tcdrain); the
// output called after it waits for it. It waits on the port's thread
// (line_request.h); close, or a flush called after it, ends it with
// "Operation canceled".
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/line_request.h"

namespace {

const RequestName kDrain = {"corvane:DrainBaton", "Draining connection (tcdrain)"};

class DrainRequest : public LineRequest {
 public:
  DrainRequest() : LineRequest(kDrain) {}

  bool EndedByFlush() const override { return true; }

 private:
  // tcdrain is this ioctl.
  void Run(int fd) override {
    if (int code = BlockingCall(fd, TCSBRK, 1)) Fail(code);
  }
};

}  // namespace

Napi::Value corvane::Drain(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    return StartLineCall<DrainRequest>(info.Env(), fd, callback, kDrain);
  });
}
