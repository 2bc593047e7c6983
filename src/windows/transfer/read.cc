// read(fd, buffer, offset, bytesToRead, callback): waits without time limit
// for the first byte, then takes without waiting what the driver already
// holds, up to bytesToRead in all.
#include <algorithm>
#include <cmath>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

// The port's time-outs decide how a read ends; the write fields stay 0, so
// writes never get a time limit.
constexpr COMMTIMEOUTS kFirstByteTimeouts = {0, 0, 0, 0, 0};     // wait for the byte
constexpr COMMTIMEOUTS kRestTimeouts = {MAXDWORD, 0, 0, 0, 0};  // return what is there

class ReadRequest : public Transfer {
 public:
  ReadRequest(int32_t fd, const Napi::Buffer<uint8_t>& buffer, uint64_t offset, uint64_t bytesToRead,
              const Napi::Function& callback)
      : Transfer("Reading from COM port", "corvane:ReadRequest", fd, buffer, callback),
        bytesToRead(bytesToRead),
        offset(offset) {}

 private:
  void Run() override {
    while (!complete) {
      COMMTIMEOUTS timeouts = kFirstByteTimeouts;
      if (!SetCommTimeouts(Handle(), &timeouts)) {
        return RecordFailure("Setting COM timeout (SetCommTimeouts)", GetLastError());
      }
      overlapped.hEvent = this;  // the rest's read puts an event there
      SetLastError(ERROR_SUCCESS);
      if (!ReadFileEx(Handle(), bufferData + offset, 1, &overlapped, ReadIOCompletion)) {
        return RecordFailure("Reading from COM port (ReadFileEx)", GetLastError());
      }
      AwaitCompletion();
    }
  }

  static void WINAPI ReadIOCompletion(DWORD errorCode, DWORD, LPOVERLAPPED overlapped) {
    auto* request = FromOverlapped<ReadRequest>(overlapped);
    request->inFlight = false;
    request->complete = true;  // one pass is the rule: every path below ends the read
    if (errorCode != ERROR_SUCCESS) {
      return request->RecordFailure("Reading from COM port (ReadIOCompletion)", errorCode);
    }
    DWORD count = 0;
    if (!GetOverlappedResult(request->Handle(), overlapped, &count, TRUE)) {
      return request->RecordFailure("Reading from COM port (GetOverlappedResult)", GetLastError());
    }
    request->Advance(count);
    if (request->bytesToRead > 0) request->TakeRest();
  }

  // Still on the transfer thread: one read that does not wait.
  void TakeRest() {
    COMMTIMEOUTS timeouts = kRestTimeouts;
    if (!SetCommTimeouts(Handle(), &timeouts)) {
      return RecordFailure("Setting COM timeout (SetCommTimeouts)", GetLastError());
    }
    overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A count beyond 32 bits is bounded: a read may end short anyway.
    DWORD count = static_cast<DWORD>(std::min<uint64_t>(bytesToRead, MAXDWORD));
    DWORD taken = 0;
    if (ReadFile(Handle(), bufferData + offset, count, &taken, &overlapped)) {
      Advance(taken);
    } else if (DWORD code = GetLastError(); code != ERROR_IO_PENDING) {
      RecordFailure("Reading from COM port (ReadFile)", code);
    } else if (GetOverlappedResult(Handle(), &overlapped, &taken, TRUE)) {
      Advance(taken);
    } else {
      RecordFailure("Reading from COM port (GetOverlappedResult)", GetLastError());
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }

  void Advance(DWORD count) {
    bytesToRead -= count;
    bytesRead += count;
    offset += count;
  }

  // Two arguments always: after a failure the bytes already placed are not counted.
  std::vector<napi_value> CallbackArguments(Napi::Env env, napi_value error) override {
    if (error) return {error, env.Undefined()};
    return {env.Null(), Napi::Number::New(env, static_cast<double>(bytesRead))};
  }

  uint64_t bytesRead = 0;
  uint64_t bytesToRead;  // still wanted
  uint64_t offset;       // where the next byte goes
};

// The largest offset the narrowing to a signed 32-bit integer keeps.
constexpr double kMaxOffset = 2147483647.0;
// Integers beyond this are not exact as JavaScript numbers.
constexpr double kMaxCount = 9007199254740991.0;

bool IsIntegerIn(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

Napi::Value Read(const Napi::CallbackInfo& info) {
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

  Transfer::Start(env, std::make_unique<ReadRequest>(fd, buffer, static_cast<uint64_t>(offset),
                                                     static_cast<uint64_t>(bytesToRead),
                                                     info[4].As<Napi::Function>()));
  return env.Null();
}
