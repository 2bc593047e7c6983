// read(fd, buffer, offset, bytesToRead, callback): waits without limit for
// the first byte, then takes what has arrived, up to bytesToRead, in one
// system call.
//
// The bytes go straight into the caller's Buffer, on the loop thread, at the
// moment the fd is readable: its memory is looked up again then, so a Buffer
// whose ArrayBuffer was detached meanwhile fails the read and is not written.
#include <unistd.h>

#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/transfer/channel.h"

namespace {

class ReadRequest : public Transfer {
 public:
  ReadRequest(const Napi::Function& callback, const Napi::Object& buffer, size_t offset, size_t bytesToRead)
      : Transfer(callback, "Reading from port (read)", "corvane:ReadRequest"),
        buffer(Napi::Persistent(buffer)),
        offset(offset),
        bytesToRead(bytesToRead) {}

 private:
  bool Advance(int fd) override {
    void* data = nullptr;
    size_t length = 0;
    if (napi_get_buffer_info(buffer.Env(), buffer.Value(), &data, &length) != napi_ok || !data ||
        offset + bytesToRead > length) {
      return Fail("the Buffer was detached", EFAULT);
    }
    for (;;) {
      ssize_t count = read(fd, static_cast<uint8_t*>(data) + offset, bytesToRead);
      if (count > 0) {
        bytesRead = static_cast<size_t>(count);
        return true;
      }
      // End of file on a terminal: the other end or the device has gone.
      if (count == 0) return Fail(EIO);
      if (errno == EAGAIN) return false;
      if (errno != EINTR) return Fail(errno);
    }
  }

  // Two arguments always.
  std::vector<napi_value> Arguments(Napi::Env env, napi_value error) override {
    if (error) return {error, env.Undefined()};
    return {env.Null(), Napi::Number::New(env, static_cast<double>(bytesRead))};
  }

  Napi::ObjectReference buffer;
  const size_t offset;
  const size_t bytesToRead;
  size_t bytesRead = 0;
};

}  // namespace

Napi::Value corvane::Read(const Napi::CallbackInfo& info) {
  ReadArguments arguments;
  if (!ReadReadArguments(info, arguments)) return info.Env().Null();
  auto request = std::make_unique<ReadRequest>(arguments.callback, arguments.buffer,
                                               static_cast<size_t>(arguments.offset),
                                               static_cast<size_t>(arguments.bytesToRead));
  std::shared_ptr<LinuxPort> port = Ports().Find(arguments.fd);
  if (!port) {
    Transfer::FailLater(info.Env(), std::move(request), EBADF);
  } else {
    Channel::Queue(info.Env(), port, Channel::Direction::kRead, std::move(request));
  }
  return info.Env().Null();
}
