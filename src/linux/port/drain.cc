// drain(fd, callback): waits for the writes called before it on the port to
// be handed to the kernel, then for the kernel to send them (tcdrain); the
// writes called after it wait for it. It waits on a thread of its own
// (line_request.h); close ends it with "Operation canceled".
#include <sys/ioctl.h>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/linux_port.h"
#include "linux/loop/line_request.h"
#include "linux/loop/loop_context.h"

namespace {

const RequestName kDrain = {"corvane:DrainBaton", "Draining connection (tcdrain)"};

class DrainRequest : public LineRequest {
 public:
  DrainRequest() : LineRequest(kDrain) {}

 private:
  // tcdrain is this ioctl.
  void Run(int fd) override {
    if (int code = BlockingCall(fd, TCSBRK, 1)) Fail(code);
  }
};

}  // namespace

Napi::Value corvane::Drain(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();
  std::shared_ptr<LinuxPort> port = FindPortOrRefuse(Ports(), env, fd, callback, kDrain);
  if (!port) return env.Undefined();
  auto* request = new DrainRequest();
  request->Begin(LoopContext::Of(env), callback);
  LineRequest::Start(std::move(port), request);
  return env.Undefined();
}
