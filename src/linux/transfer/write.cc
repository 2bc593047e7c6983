// write(fd, buffer, callback): sends the whole Buffer. Its bytes are copied at
// the call, so the caller may reuse the Buffer at once.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/transfer/channel.h"

namespace {

class WriteRequest : public Transfer {
 public:
  WriteRequest(const Napi::Function& callback, const uint8_t* data, size_t length)
      : Transfer(callback, "Writing to port (write)", "corvane:WriteRequest"), bytes(data, data + length) {}

 private:
  // As much as the kernel takes now. An empty Buffer ends at the first step.
  bool Advance(int fd) override {
    while (sent < bytes.size()) {
      ssize_t count = write(fd, bytes.data() + sent, bytes.size() - sent);
      if (count >= 0) {
        // A short write means the kernel's buffer is full: wait for room
        // rather than ask again at once.
        bool shortWrite = static_cast<size_t>(count) < bytes.size() - sent;
        sent += static_cast<size_t>(count);
        if (shortWrite) return false;
      } else if (errno == EAGAIN) {
        return false;
      } else if (errno != EINTR) {
        return Fail(errno);
      }
    }
    return true;
  }

  std::vector<napi_value> Arguments(Napi::Env env, napi_value error) override {
    return {error ? error : env.Null()};
  }

  const std::vector<uint8_t> bytes;
  size_t sent = 0;
};

}  // namespace

Napi::Value corvane::Write(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WriteArguments arguments;
  if (!ReadWriteArguments(info, arguments)) return env.Null();
  auto request = std::make_unique<WriteRequest>(arguments.callback, arguments.buffer.Data(), arguments.buffer.Length());
  std::shared_ptr<LinuxPort> port = Ports().Find(arguments.fd);
  if (!port) {
    Transfer::FailLater(env, std::move(request), EBADF);
  } else {
    Channel::Queue(env, port, Channel::Direction::kWrite, std::move(request));
  }
  return env.Null();
}
