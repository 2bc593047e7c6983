// read(fd, buffer, offset, bytesToRead, callback): waits without limit for
// the first byte, then takes what has arrived, up to bytesToRead, in one
// system call, after the reads called before it on the port; a line error
// ends a read of its own after the bytes before it (transfer/marked_stream.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/channel.h"
#include "frame/loop_context.h"
#include "linux/transfer/read_request.h"

namespace {

const RequestName kRead = {"corvane:ReadRequest", "Reading from port (read)", /*withUndefined=*/true};

}  // namespace

ReadRequest::ReadRequest() : QueuedRequest(kRead, Kind::kRead) {}

bool ReadRequest::Into(napi_env env, napi_value target, size_t at, size_t count) {
  if (napi_create_reference(env, target, 1, &buffer) != napi_ok) return false;
  offset = at;
  bytesToRead = count;
  bytesRead = 0;
  return true;
}

bool ReadRequest::Receive(int fd) {
  void* data = nullptr;
  size_t size = 0;
  napi_value target = nullptr;
  napi_get_reference_value(environment, buffer, &target);
  if (napi_get_buffer_info(environment, target, &data, &size) != napi_ok || !data || offset + bytesToRead > size) {
    FailWithText("the Buffer was detached", EFAULT);
    return true;
  }
  size_t produced = 0;
  int code = port->input.Read(fd, static_cast<uint8_t*>(data) + offset, bytesToRead, produced);
  if (code == EAGAIN) return false;
  if (code) return Fail(code), true;
  bytesRead = produced;
  return true;
}

size_t ReadRequest::SuccessArguments(napi_env env, napi_value* arguments) {
  napi_get_null(env, &arguments[0]);
  napi_create_double(env, static_cast<double>(bytesRead), &arguments[1]);
  return 2;
}

void ReadRequest::ReleaseCall() {
  Request::ReleaseCall();
  if (buffer) {
    napi_delete_reference(environment, buffer);
    buffer = nullptr;
  }
}

void ReadRequest::Taken() {
  mayBeSentBack = true;
  port->takenReads.push_back(this);
}

void LinuxPort::SendBackTakenReads() {
  for (ReadRequest* read : takenReads) {
    read->bytesRead = 0;
    // Still in its loop's list: it is served once its loop has passed it.
    if (queue.Restore(read)) TakeTurn(Lane::kReads, nullptr);
  }
  takenReads.clear();
}

namespace {

// Port mutex held: the read is no longer among its port's taken reads.
void Unlist(std::vector<ReadRequest*>& reads, ReadRequest* read) {
  auto found = std::find(reads.begin(), reads.end(), read);
  if (found != reads.end()) reads.erase(found);
}

}  // namespace

bool ReadRequest::CallsBackNow() {
  if (!mayBeSentBack) return true;
  mayBeSentBack = false;
  std::lock_guard<std::mutex> guard(port->mutex);
  Unlist(port->takenReads, this);
  if (!queued) return true;
  // Sent back by a flush: its loop has passed it, and it reads on.
  handedOver = false;
  if (port->queue.Head(Lane::kReads) == this) {
    channel->UpdateWatch();
    // What a getQueued took from the device meanwhile reports no input.
    if (port->input.HasInput()) context->Wake(channel);
  }
  return false;
}

void ReadRequest::Dispose() {
  if (mayBeSentBack) {
    // Its environment is torn down before its callback.
    mayBeSentBack = false;
    std::lock_guard<std::mutex> guard(port->mutex);
    Unlist(port->takenReads, this);
    if (queued) port->Remove(this);
  }
  port.reset();
  channel = nullptr;
  std::shared_ptr<LoopContext> loop = std::move(context);
  if (!loop || !loop->KeepSpare(loop->spareReads, this)) Request::Dispose();
}

Napi::Value corvane::Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  ReadValues arguments;
  if (!ReadReadValues(info, arguments)) return env.Null();
  std::shared_ptr<LinuxPort> found = FindPortOrRefuse(Ports(), env, arguments.fd, arguments.callback, kRead);
  if (!found) return env.Null();

  LoopContext& context = LoopContext::Of(env);
  auto* request = static_cast<ReadRequest*>(context.TakeSpare(context.spareReads));
  if (!request) request = new ReadRequest();
  // The Buffer is held before the request begins: a refusal then leaves nothing outstanding.
  if (!request->Into(env, arguments.buffer, static_cast<size_t>(arguments.offset),
                     static_cast<size_t>(arguments.bytesToRead))) {
    request->Dispose();
    throw Napi::Error::New(env);
  }
  request->Begin(context, arguments.callback);
  LinuxPort& port = *found;
  std::lock_guard<std::mutex> guard(port.mutex);
  if (!request->Join(context, std::move(found))) return env.Null();
  // Never read at the call: the poll says when there is input, or the loop
  // serves what the port holds already (a line error, the bytes after it).
  if (port.Enqueue(request)) {
    request->channel->UpdateWatch();
    if (port.input.HasInput()) context.Wake(request->channel);
  }
  return env.Null();
}
