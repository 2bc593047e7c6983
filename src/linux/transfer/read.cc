// read(fd, buffer, offset, bytesToRead, callback): waits without limit for
// the first byte, then takes what has arrived, up to bytesToRead, in one
// system call.
//
// The bytes go straight into the caller's Buffer, on the loop thread, at the
// moment the fd is readable: its memory is looked up again then, so a Buffer
// whose ArrayBuffer was detached meanwhile fails the read and is not written.
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "frame/arguments.h"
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
      return Fail("the Buffer was detached");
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

// The largest offset the narrowing to a signed 32-bit integer keeps.
constexpr double kMaxOffset = 2147483647.0;
// Integers beyond this are not exact as JavaScript numbers.
constexpr double kMaxCount = 9007199254740991.0;

bool IsIntegerIn(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

Napi::Value corvane::Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be a fd");
  int32_t fd = FdArgument(info[0]);
  if (!IsByteBuffer(info[1])) return ThrowTypeError(env, "Second argument must be a buffer");
  auto buffer = info[1].ToObject().As<Napi::Buffer<uint8_t>>();
  if (!info[2].IsNumber()) return ThrowTypeError(env, "Third argument must be an int");
  double offset = info[2].As<Napi::Number>().DoubleValue();
  if (!IsIntegerIn(offset, 0, kMaxOffset)) {
    return ThrowRangeError(env, "'offset' must be an integer from 0 to 2147483647");
  }
  if (!info[3].IsNumber()) return ThrowTypeError(env, "Fourth argument must be an int");
  double bytesToRead = info[3].As<Napi::Number>().DoubleValue();
  if (!IsIntegerIn(bytesToRead, 1, kMaxCount)) {
    return ThrowRangeError(env, "'bytesToRead' must be a positive integer");
  }
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(bytesToRead) > buffer.Length()) {
    return ThrowTypeError(env, "'bytesToRead' + 'offset' cannot be larger than the buffer's length");
  }
  if (!info[4].IsFunction()) return ThrowTypeError(env, "Fifth argument must be a function");

  auto request = std::make_unique<ReadRequest>(info[4].As<Napi::Function>(), buffer, static_cast<size_t>(offset),
                                               static_cast<size_t>(bytesToRead));
  std::shared_ptr<LinuxPort> port = Ports().Find(fd);
  if (!port) {
    Transfer::FailLater(env, std::move(request), EBADF);
  } else {
    Channel::Queue(env, port, Channel::Direction::kRead, std::move(request));
  }
  return env.Null();
}
