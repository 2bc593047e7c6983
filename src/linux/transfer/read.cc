// read(fd, buffer, offset, bytesToRead, callback): waits without limit for
// the first byte, then takes what has arrived, up to bytesToRead, in one
// system call, after the reads called before it on the port.
#include <unistd.h>

#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/loop/channel.h"
#include "linux/loop/loop_context.h"
#include "linux/port_lookup.h"
#include "linux/transfer/read_request.h"

namespace {

const RequestName kRead = {"corvane:ReadRequest", "Reading from port (read)", /*withUndefined=*/true};

}  // namespace

ReadRequest::ReadRequest() : QueuedRequest(kRead, Kind::kRead) {}

void ReadRequest::Into(const Napi::Object& target, size_t at, size_t count) {
  buffer = Napi::Persistent(target);
  offset = at;
  bytesToRead = count;
  bytesRead = 0;
}

bool ReadRequest::Receive(int fd) {
  void* data = nullptr;
  size_t size = 0;
  if (napi_get_buffer_info(buffer.Env(), buffer.Value(), &data, &size) != napi_ok || !data ||
      offset + bytesToRead > size) {
    FailWithText("the Buffer was detached", EFAULT);
    return true;
  }
  for (;;) {
    ssize_t count = read(fd, static_cast<uint8_t*>(data) + offset, bytesToRead);
    if (count > 0) {
      bytesRead = static_cast<size_t>(count);
      return true;
    }
    // End of file on a terminal: the other end or the device has gone.
    if (count == 0) return Fail(EIO), true;
    if (errno == EAGAIN) return false;
    if (errno != EINTR) return Fail(errno), true;
  }
}

size_t ReadRequest::SuccessArguments(Napi::Env env, napi_value* arguments) {
  arguments[0] = env.Null();
  arguments[1] = Napi::Number::New(env, static_cast<double>(bytesRead));
  return 2;
}

void ReadRequest::ReleaseJavaScript() {
  Request::ReleaseJavaScript();
  buffer.Reset();
}

void ReadRequest::Dispose() {
  port.reset();
  channel = nullptr;
  std::shared_ptr<LoopContext> loop = std::move(context);
  if (!loop || !loop->KeepSpare(loop->spareReads, this)) delete this;
}

void ReadRequest::Abandon() {
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    if (!queued) return;
    port->Remove(port->reads, this);
  }
  Dispose();
}

Napi::Value corvane::Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  ReadArguments arguments;
  if (!ReadReadArguments(info, arguments)) return env.Null();
  std::shared_ptr<LinuxPort> port = FindPortOrRefuse(env, arguments.fd, arguments.callback, kRead);
  if (!port) return env.Null();

  LoopContext& context = LoopContext::Of(env);
  auto* request = static_cast<ReadRequest*>(context.TakeSpare(context.spareReads));
  if (!request) request = new ReadRequest();
  request->Begin(context, arguments.callback);
  request->Into(arguments.buffer, static_cast<size_t>(arguments.offset), static_cast<size_t>(arguments.bytesToRead));
  request->port = port;

  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    EndAtCall(request, EBADF);
    return env.Null();
  }
  int code = 0;
  request->channel = Channel::Of(context, port, code);
  if (!request->channel) {
    EndAtCall(request, code);
    return env.Null();
  }
  // Never read at the call: the poll says when there is input.
  if (port->Enqueue(port->reads, request)) request->channel->UpdateWatch();
  return env.Null();
}
