// write(fd, buffer, callback): sends the whole Buffer, after the output
// called before it on the port, whatever thread made it.
#include <unistd.h>

#include <cerrno>
#include <new>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/channel.h"
#include "frame/loop_context.h"
#include "linux/transfer/write_request.h"

namespace {

const RequestName kWrite = {"corvane:WriteRequest", "Writing to port (write)"};

// A spare write keeps at most this much memory for the next one.
constexpr size_t kKeptCapacity = 64 << 10;

}  // namespace

WriteRequest::WriteRequest() : QueuedRequest(kWrite, Kind::kWrite) {}

bool WriteRequest::SendSome(int fd, const uint8_t* data, size_t size, size_t& done) {
  while (done < size) {
    ssize_t count = write(fd, data + done, size - done);
    if (count >= 0) {
      // A short write means the kernel's buffer is full: wait for room
      // rather than ask again at once.
      bool shortWrite = static_cast<size_t>(count) < size - done;
      done += static_cast<size_t>(count);
      if (shortWrite) return false;
    } else if (errno == EAGAIN) {
      return false;
    } else if (errno != EINTR) {
      Fail(errno);
      return true;
    }
  }
  return true;
}

bool WriteRequest::SendAtCall(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  if (SendSome(fd, data, size, done)) return true;
  return !Keep(data + done, size - done);
}

bool WriteRequest::Keep(const uint8_t* data, size_t size) {
  if (size > capacity) {
    bytes.reset(new (std::nothrow) uint8_t[size]);
    capacity = bytes ? size : 0;
    if (!bytes) {
      Fail(ENOMEM);
      return false;
    }
  }
  if (size) memcpy(bytes.get(), data, size);
  length = size;
  sent = 0;
  return true;
}

bool WriteRequest::Send(int fd) { return SendSome(fd, bytes.get(), length, sent); }

void WriteRequest::Dispose() {
  port.reset();
  channel = nullptr;
  length = sent = 0;
  if (capacity > kKeptCapacity) {
    bytes.reset();
    capacity = 0;
  }
  std::shared_ptr<LoopContext> loop = std::move(context);
  if (!loop || !loop->KeepSpare(loop->spareWrites, this)) Request::Dispose();
}

Napi::Value corvane::Write(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WriteValues arguments;
  if (!ReadWriteValues(info, arguments)) return env.Null();
  std::shared_ptr<LinuxPort> found = FindPortOrRefuse(Ports(), env, arguments.fd, arguments.callback, kWrite);
  if (!found) return env.Null();

  LoopContext& context = LoopContext::Of(env);
  auto* request = static_cast<WriteRequest*>(context.TakeSpare(context.spareWrites));
  if (!request) request = new WriteRequest();
  request->Begin(context, arguments.callback);
  LinuxPort& port = *found;
  std::lock_guard<std::mutex> guard(port.mutex);
  if (!request->Join(context, std::move(found))) return env.Null();
  if (!port.queue.Head(Lane::kOutput)) {
    // Nothing is before it: sent now, from the caller's memory.
    if (request->SendAtCall(port.fd, arguments.data, arguments.length)) {
      EndAtCall(request);
      return env.Null();
    }
  } else if (!request->Keep(arguments.data, arguments.length)) {
    EndAtCall(request);
    return env.Null();
  }
  port.Enqueue(request);
  request->channel->UpdateWatch();
  return env.Null();
}
