// getQueued(fd, callback): what waits in the port's queues, at the call:
// { input, output }, the bytes received and not yet read and the bytes
// written and not yet sent, each counted once, in the kernel or in the
// module's own queues.
//
// input counts data bytes as the reads hand them out: the terminal marks line
// errors and doubles each 0xFF (marked_stream.h), so FIONREAD counts more, and
// what the kernel holds is first taken into the port's decoded input, up to
// the size of a read, and counted there; only what waits beyond that comes
// from FIONREAD as it is. output is what the kernel holds to send (TIOCOUTQ;
// a pseudo-terminal always says 0) and the writes that have not reached the
// kernel whole.
#include <sys/ioctl.h>

#include <cerrno>

#include "frame/arguments.h"
#include "frame/call_results.h"
#include "frame/entry_points.h"
#include "frame/loop_context.h"
#include "linux/port_record.h"
#include "linux/loop/channel.h"
#include "linux/transfer/write_request.h"

namespace {

const RequestName kGetQueued = {"corvane:GetQueuedRequest", "Getting queued bytes (FIONREAD)"};
constexpr const char* kOutputLabel = "Getting queued bytes (TIOCOUTQ)";
// At most a read's worth is decoded ahead of the reads.
constexpr size_t kGatherLimit = 65536;

class GetQueuedRequest : public QueuedBytesRequest<Request> {
 public:
  GetQueuedRequest() : ResultRequest(kGetQueued) {}

  // Port mutex held.
  void Count(LinuxPort& port) {
    int waiting = 0;
    if (int code = port.input.Gather(port.fd, kGatherLimit)) return Fail(code);
    if (ioctl(port.fd, FIONREAD, &waiting) != 0) return Fail(errno);
    int unsent = 0;
    if (ioctl(port.fd, TIOCOUTQ, &unsent) != 0) return FailAs(kOutputLabel, errno);
    result.input = static_cast<double>(port.input.Held()) + waiting;
    result.output = unsent;
    for (QueuedRequest* output : port.queue.Of(Lane::kOutput)) {
      if (output->kind == QueuedRequest::Kind::kWrite) {
        result.output += static_cast<double>(static_cast<WriteRequest*>(output)->Unsent());
      }
    }
    // A read that waits for the poll is served from what was taken.
    QueuedRequest* reading = port.queue.Head(Lane::kReads);
    if (reading && port.input.HasInput()) reading->channel->context.Wake(reading->channel);
  }
};

}  // namespace

Napi::Value corvane::GetQueued(const Napi::CallbackInfo& info) {
  return WithFdAndCallback(info, [&](int64_t fd, const Napi::Function& callback) {
    Napi::Env env = info.Env();
    std::shared_ptr<LinuxPort> port = FindPortOrRefuse(Ports(), env, fd, callback, kGetQueued);
    if (!port) return env.Undefined();
    auto* request = new GetQueuedRequest();
    request->Begin(LoopContext::Of(env), callback);
    std::lock_guard<std::mutex> guard(port->mutex);
    if (port->closing) {
      RefuseAtCall(request, EBADF);
    } else {
      request->Count(*port);
      EndAtCall(request);
    }
    return env.Undefined();
  });
}
