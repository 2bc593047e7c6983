// write(fd, buffer, callback): sends a copy of the Buffer's bytes, taken at
// the call, whole and after the requests called before it on the port's
// output queue, re-issuing the rest after partial completions, on a thread
// of its own. The rest goes out before any other request of the queue: the
// queue serves the next one only once this one has called back.
#include <algorithm>
#include <new>
#include <vector>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kWrite = {{"corvane:WriteRequest", "Writing to COM port (WriteFileEx)"}, "Writing to COM port",
                                 "Writing to COM port (GetOverlappedResult)"};

class WriteRequest : public Transfer {
 public:
  WriteRequest(std::shared_ptr<WindowsPort> port, std::vector<uint8_t> data)
      : Transfer(kWrite, std::move(port), Queue::kOutput), data(std::move(data)) {}

  bool EndedByFlush() const override { return true; }
  // The bytes of a write in flight are the driver's to count; a write that a
  // flush has ended sends nothing more.
  uint64_t UnsentLocked() const override {
    return StoppedLocked() || OverlappedInFlightLocked() ? 0 : data.size() - offset;
  }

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
          return InFlight::kNone;
        }
        issued = true;
        return InFlight::kOverlapped;
      });
      // Stopped by close or a flush, with bytes still to send.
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
    request->routinePending = false;
    DWORD written = 0;
    if (!GetOverlappedResult(request->port->handle, overlapped, &written, TRUE)) {
      request->RecordCallFailure("GetOverlappedResult", LastSystemError());
      request->complete = true;
      return;
    }
    request->offset += written;
  }

  const std::vector<uint8_t> data;  // the caller's bytes as they were at the call
  uint64_t offset = 0;              // bytes written so far: the index of the next byte to send
  bool complete = false;            // ended by a failure
};

}  // namespace

Napi::Value corvane::Write(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WriteArguments arguments;
  if (!ReadWriteArguments(info, arguments)) return env.Null();
  Napi::Function callback = arguments.callback;
  Napi::Buffer<uint8_t> buffer = arguments.buffer;
  auto port = FindPortOrRefuse(Ports(), info.Env(), arguments.fd, callback, kWrite.request);
  if (!port) return env.Null();
  // The copy lets the caller reuse its Buffer at once, and keeps the thread
  // off memory that JavaScript may transfer or free.
  std::vector<uint8_t> data;
  try {
    data.assign(buffer.Data(), buffer.Data() + buffer.Length());
  } catch (const std::bad_alloc&) {
    Failure failure;
    RecordFailureText(failure, kWrite.operation, "Not enough memory for a copy of the buffer",
                      ERROR_NOT_ENOUGH_MEMORY);
    RefuseCall(env, callback, kWrite.request, failure);
    return env.Null();
  }
  Transfer::Start(env, std::make_unique<WriteRequest>(std::move(port), std::move(data)), callback);
  return env.Null();
}
