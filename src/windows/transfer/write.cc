// write(fd, buffer, callback): sends the whole Buffer, re-issuing the rest
// after partial completions, on a thread of its own.
#include <algorithm>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

class WriteRequest : public Transfer {
 public:
  WriteRequest(int32_t fd, const Napi::Buffer<uint8_t>& buffer, const Napi::Function& callback)
      : Transfer("Writing to COM port", "corvane:WriteRequest", fd, buffer, callback) {}

 private:
  // An empty Buffer is complete at once: nothing is sent.
  void Run() override {
    while (offset < bufferLength && !complete) {
      // A rest beyond 32 bits goes out in several writes.
      DWORD count = static_cast<DWORD>(std::min<uint64_t>(bufferLength - offset, MAXDWORD));
      SetLastError(ERROR_SUCCESS);
      if (!WriteFileEx(Handle(), bufferData + offset, count, &overlapped, WriteIOCompletion)) {
        return RecordFailure("Writing to COM port (WriteFileEx)", GetLastError());
      }
      AwaitCompletion();
    }
  }

  // The outcome and the count come from GetOverlappedResult alone. A
  // completion of 0 bytes leaves the rest to be issued again.
  static void WINAPI WriteIOCompletion(DWORD, DWORD, LPOVERLAPPED overlapped) {
    auto* request = FromOverlapped<WriteRequest>(overlapped);
    request->inFlight = false;
    DWORD written = 0;
    if (!GetOverlappedResult(request->Handle(), overlapped, &written, TRUE)) {
      request->RecordFailure("Writing to COM port (GetOverlappedResult)", GetLastError());
      request->complete = true;
      return;
    }
    request->offset += written;
  }

  std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) override {
    return {error ? error : env.Null()};
  }

  uint64_t offset = 0;  // bytes written so far: the index of the next byte to send
};

}  // namespace

Napi::Value Write(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
  int32_t fd = FdArgument(info[0]);
  if (!IsByteBuffer(info[1])) return ThrowTypeError(env, "Second argument must be a buffer");
  auto buffer = info[1].As<Napi::Buffer<uint8_t>>();
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function");

  Transfer::Start(env, std::make_unique<WriteRequest>(fd, buffer, info[2].As<Napi::Function>()));
  return env.Null();
}
