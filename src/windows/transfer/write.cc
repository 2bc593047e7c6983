// write(fd, buffer, callback): sends a copy of the Buffer's bytes, taken at
// the call, whole and after the writes called before it on the port,
// re-issuing the rest after partial completions, on a thread of its own.
#include <algorithm>
#include <new>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/refused_request.h"
#include "windows/port_lookup.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr PortRequestName kWrite = {"WriteRequest", "Writing to COM port (WriteFileEx)"};

class WriteRequest : public Transfer {
 public:
  WriteRequest(std::shared_ptr<WindowsPort> port, std::vector<uint8_t> data, const Napi::Function& callback)
      : Transfer("Writing to COM port", "corvane:WriteRequest", "Writing to COM port (GetOverlappedResult)",
                 std::move(port), Queue::kOutput, callback),
        data(std::move(data)) {}

 private:
  // An empty Buffer is complete at once: nothing is sent.
  void Run() override {
    while (offset < data.size() && !complete) {
      // A rest beyond 32 bits goes out in several writes.
      DWORD count = static_cast<DWORD>(std::min<uint64_t>(data.size() - offset, MAXDWORD));
      bool issued = false;
      bool open = IssueOnPort([&](HANDLE handle) {
        overlapped = {};
        overlapped.hEvent = static_cast<Transfer*>(this);  // WriteFileEx leaves hEvent to the caller
        // Cleared first: a failure that sets no code of its own then reports 0,
        // not the code of an earlier call on this thread.
        SetLastError(ERROR_SUCCESS);
        if (!WriteFileEx(handle, data.data() + offset, count, &overlapped, WriteIOCompletion)) {
          RecordCallFailure("WriteFileEx", LastSystemError());
          return false;
        }
        return issued = true;
      });
      if (!open) return RecordAborted();
      if (!issued) return;
      AwaitCompletion();
      EndOfIo();
    }
  }

  // The outcome and the count come from GetOverlappedResult alone, which for
  // an ended I/O reads the OVERLAPPED, not the handle. A completion of 0
  // bytes leaves the rest to be issued again.
  static void WINAPI WriteIOCompletion(DWORD, DWORD, LPOVERLAPPED overlapped) {
    auto* request = FromOverlapped<WriteRequest>(overlapped);
    request->inFlight = false;
    DWORD written = 0;
    if (!GetOverlappedResult(request->port->handle, overlapped, &written, TRUE)) {
      request->RecordCallFailure("GetOverlappedResult", LastSystemError());
      request->complete = true;
      return;
    }
    request->offset += written;
  }

  std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) override {
    return {error ? error : env.Null()};
  }

  const std::vector<uint8_t> data;  // the caller's bytes as they were at the call
  uint64_t offset = 0;              // bytes written so far: the index of the next byte to send
};

}  // namespace

Napi::Value corvane::Write(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WriteArguments arguments;
  if (!ReadWriteArguments(info, arguments)) return env.Null();
  Napi::Function callback = arguments.callback;
  Napi::Buffer<uint8_t> buffer = arguments.buffer;
  auto port = FindPortOrRefuse(arguments.fd, callback, kWrite);
  if (!port) return env.Null();
  // The copy lets the caller reuse its Buffer at once, and keeps the thread
  // off memory that JavaScript may transfer or free.
  std::vector<uint8_t> data;
  try {
    data.assign(buffer.Data(), buffer.Data() + buffer.Length());
  } catch (const std::bad_alloc&) {
    Failure failure;
    RecordFailureText(failure, "Writing to COM port", "Not enough memory for a copy of the buffer",
                      ERROR_NOT_ENOUGH_MEMORY);
    RefuseRequest(callback, kWrite.batonName, failure, false);
    return env.Null();
  }
  Transfer::Start(env, std::make_unique<WriteRequest>(std::move(port), std::move(data), callback));
  return env.Null();
}
