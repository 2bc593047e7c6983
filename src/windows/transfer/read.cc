// read(fd, buffer, offset, bytesToRead, callback): waits without time limit
// for the first byte, then takes without waiting what the driver already
// holds, up to bytesToRead in all; the bytes reach the Buffer just before the
// callback. A line error (break, framing, overrun, parity) that ClearCommError
// shows once bytes have come ends that read with its bytes; the next read
// fails with it at once, and the bytes after it are left for the reads after.
// One that a wait for the lines sees as it happens (EV_ERR, EV_BREAK:
// port/wait_lines.cc) ends a read still waiting for its first byte with it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "windows/cancel_io.h"
#include "windows/transfer/line_errors.h"
#include "windows/transfer/transfer.h"

namespace {

// The port's time-outs decide how a read ends; the write fields stay 0, so
// writes never get a time limit. Reads on a port run one at a time, so no
// other read changes them meanwhile.
constexpr COMMTIMEOUTS kFirstByteTimeouts = {0, 0, 0, 0, 0};     // wait for the byte
constexpr COMMTIMEOUTS kRestTimeouts = {MAXDWORD, 0, 0, 0, 0};  // return what is there

// The most that one read takes after its first byte; a read may end short.
constexpr DWORD kMaxRest = 1u << 20;

constexpr TransferName kRead = {{"corvane:ReadRequest", "Setting COM timeout (SetCommTimeouts)", true},
                                "Reading from COM port", "Reading from COM port (ReadIOCompletion)"};

class ReadRequest : public Transfer {
 public:
  ReadRequest(std::shared_ptr<WindowsPort> port, const Napi::Buffer<uint8_t>& buffer, uint64_t offset,
              uint64_t bytesToRead)
      : Transfer(kRead, std::move(port), Queue::kRead), offset(offset), bytesToRead(bytesToRead), bytes(1) {
    if (napi_create_reference(buffer.Env(), buffer, 1, &this->buffer) != napi_ok) throw Napi::Error::New(buffer.Env());
  }

 private:
  void Run() override {
    if (TakeLineError()) return;
    if (!TakeFirstByte()) return;
    // Once a byte is placed every later step only adds: a failure there
    // ends the read with what it has, and a lasting fault shows in the next.
    if (bytesRead > 0) TakeWaiting();
  }

  // Bytes received before a flush of the input are not handed out, whatever
  // the order of the callbacks within a turn of the loop: a read that took
  // bytes and has not called back when such a flush is called reads on, for
  // the bytes that come after the flush. A first byte still awaited then is
  // cancelled (a driver, or Wine, may take it before the routine shows it)
  // and awaited again once the input is purged; one that the cancel came too
  // late for is set aside the same way.
  void InputFlushedLocked() override {
    flushedSinceIssue = true;
    if (firstByteTaken) {
      discard = true;
    } else if (OverlappedInFlightLocked()) {
      flushCancel = true;
      CancelPendingIo(port->handle, &overlapped);
    }
  }

  void LineErrorSeenLocked() override {
    if (!firstByteTaken && OverlappedInFlightLocked() && !flushCancel) {
      errorCancel = true;
      CancelPendingIo(port->handle, &overlapped);
    }
  }

  // Request thread, once the first byte's read has ended: true when a flush
  // cancelled it, and it is made again, or a line error did, which then is
  // the read's failure.
  bool RestartAfterCancel() {
    std::lock_guard<std::mutex> guard(port->lock);
    bool cancelled = failure.code == ERROR_OPERATION_ABORTED && !StoppedLocked();
    bool lineError = errorCancel && cancelled && !firstByteTaken && port->lineErrors != 0;
    // A line error, once recorded, ends the read even where a flush cancelled it too.
    bool again = cancelled && !lineError && (flushCancel || errorCancel);
    flushCancel = errorCancel = false;
    if (again || lineError) failure = Failure();
    if (lineError) {
      RecordCallFailure("ClearCommError", LineErrorCode(port->lineErrors));
      port->lineErrors = 0;
    }
    return again;
  }

  bool Discarded() override {
    // Set only by a flush of the input called since the bytes were taken.
    if (!discard.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(port->lock);
    bool again = discard && !failure.failed() && bytesRead > 0;
    discard = firstByteTaken = false;
    if (!again) return false;
    bytesRead = 0;
    bytes.resize(1);
    return true;
  }

  // True, with the failure recorded, when the read before left a line error.
  bool TakeLineError() {
    DWORD errors = 0;
    IssueOnPort([&](HANDLE) {
      errors = port->lineErrors;
      port->lineErrors = 0;
      return InFlight::kNone;
    });
    if (errors == 0) return false;
    RecordCallFailure("ClearCommError", LineErrorCode(errors));
    return true;
  }

  // The one-byte read that waits without limit. False when it failed or the
  // port began to close, with the failure recorded.
  bool TakeFirstByte() {
    for (;;) {
      if (!AwaitNoInputPurge()) return RecordAborted(), false;
      bool purgeToCome = false;
      if (!IssueFirstByte(purgeToCome)) {
        if (purgeToCome) continue;
        return false;
      }
      AwaitCompletion();
      EndOfIo();
      if (RestartAfterCancel()) continue;
      if (!failure.failed()) return true;
      if (failure.code != ERROR_BROKEN_PIPE || !GoesOnAfterBrokenPipe()) return false;
      failure = Failure();
    }
  }

  // False, with the failure recorded, when the read could not be issued;
  // false with purgeToCome set, and nothing issued, when a flush of the input
  // was called since the wait for its purge: a byte read before that purge
  // would be one received before the flush.
  bool IssueFirstByte(bool& purgeToCome) {
    bool issued = false;
    bool open = IssueOnPort([&](HANDLE handle) {
      if ((purgeToCome = port->inputPurgesPending > 0)) return InFlight::kNone;
      COMMTIMEOUTS timeouts = kFirstByteTimeouts;
      if (!SetCommTimeouts(handle, &timeouts)) {
        Fail(LastSystemError());
        return InFlight::kNone;
      }
      overlapped = {};
      overlapped.hEvent = static_cast<Transfer*>(this);  // ReadFileEx leaves hEvent to the caller
      // Cleared first: a failure that sets no code of its own then reports 0,
      // not the code of an earlier call on this thread.
      SetLastError(ERROR_SUCCESS);
      if (!ReadFileEx(handle, bytes.data(), 1, &overlapped, ReadIOCompletion)) {
        RecordCallFailure("ReadFileEx", LastSystemError());
        return InFlight::kNone;
      }
      flushedSinceIssue = false;
      issued = true;
      return InFlight::kOverlapped;
    });
    if (!open) RecordAborted();
    return issued;
  }

  // A read that ended with 109 (ERROR_BROKEN_PIPE). Wine ends a pending read
  // so when the port's input is purged while bytes arrive (Windows documents
  // that a purge leaves pending reads alone), and also when the device has
  // gone; the handle tells them apart, since once the device has gone
  // ClearCommError fails too. True when the port's own flush came while the
  // read waited (one whose cancel did not take) and the handle still
  // answers: the read is issued again. A device that has gone makes the
  // failure EIO, its text as the system gave it.
  bool GoesOnAfterBrokenPipe() {
    bool answers = false;
    bool purged = false;
    bool open = IssueOnPort([&](HANDLE handle) {
      DWORD errors = 0;
      COMSTAT status = {};
      answers = ClearCommError(handle, &errors, &status) != FALSE;
      // Kept for the next read, as when a read ends with its bytes.
      port->lineErrors |= errors & kLineErrors;
      purged = flushedSinceIssue;
      return InFlight::kNone;
    });
    if (!open) {
      // close has begun: it ends the read.
      failure = Failure();
      RecordAborted();
      return false;
    }
    if (!answers) failure.name = "EIO";
    return answers && purged;
  }

  static void WINAPI ReadIOCompletion(DWORD errorCode, DWORD, LPOVERLAPPED overlapped) {
    auto* request = FromOverlapped<ReadRequest>(overlapped);
    request->routinePending = false;
    if (errorCode != ERROR_SUCCESS) {
      return request->RecordCallFailure("ReadIOCompletion", static_cast<int32_t>(errorCode));
    }
    // The I/O has ended, so this reads the OVERLAPPED alone, not the handle.
    DWORD count = 0;
    if (!GetOverlappedResult(request->port->handle, overlapped, &count, TRUE)) {
      return request->RecordCallFailure("GetOverlappedResult", LastSystemError());
    }
    request->bytesRead += count;
    request->CallWhileInFlight([&](HANDLE) {
      request->firstByteTaken = true;
      if (request->flushCancel) request->discard = true;
    });
  }

  // Takes at most what the driver says is waiting, and nothing when nothing
  // is: a read of bytes that are there returns at once everywhere, while
  // Wine pends a read that finds none until the next byte comes. Nothing
  // either once a line error shows: it is kept for the next read; nor once a
  // flush of the input has set the first byte aside: what waits came after
  // the flush, for the read that this one reads on with.
  void TakeWaiting() {
    overlapped = {};  // hEvent still holds the request from the first read
    bool pending = false;
    IssueOnPort([&](HANDLE handle) {
      if (discard) return InFlight::kNone;
      DWORD errors = 0;
      COMSTAT status = {};
      if (!ClearCommError(handle, &errors, &status)) return InFlight::kNone;
      port->lineErrors |= errors & kLineErrors;
      if (port->lineErrors != 0 || status.cbInQue == 0 || bytesRead >= bytesToRead) return InFlight::kNone;
      COMMTIMEOUTS timeouts = kRestTimeouts;
      if (!SetCommTimeouts(handle, &timeouts)) return InFlight::kNone;
      DWORD count = static_cast<DWORD>(std::min<uint64_t>({status.cbInQue, bytesToRead - bytesRead, kMaxRest}));
      bytes.resize(bytesRead + count);
      overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (!overlapped.hEvent) return InFlight::kNone;
      DWORD taken = 0;
      if (ReadFile(handle, bytes.data() + bytesRead, count, &taken, &overlapped)) {
        bytesRead += taken;
        return InFlight::kNone;
      }
      pending = GetLastError() == ERROR_IO_PENDING;
      return pending ? InFlight::kOverlapped : InFlight::kNone;
    });
    // Waited for without the lock: close cancels it like any read in flight.
    if (pending) {
      DWORD taken = 0;
      if (AwaitOverlapped(taken) == ERROR_SUCCESS) bytesRead += taken;
      EndOfIo();
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }

  // Loop thread: the bytes go into the caller's Buffer now, as it is now.
  void Conclude() override {
    if (!PlaceBytes()) FailAsWithText(kRead.operation, kBufferGone, ERROR_INVALID_USER_BUFFER);
  }

  void ReleaseCall() override {
    Transfer::ReleaseCall();
    if (buffer) {
      napi_delete_reference(environment, buffer);
      buffer = nullptr;
    }
  }

  size_t SuccessArguments(napi_env env, napi_value* arguments) override {
    napi_get_null(env, &arguments[0]);
    napi_create_double(env, static_cast<double>(bytesRead), &arguments[1]);
    return 2;
  }

  // False when the Buffer's memory no longer holds the bytes' place: its
  // ArrayBuffer was detached (transferred) or shrunk while the read ran.
  bool PlaceBytes() {
    if (bytesRead == 0) return true;
    void* data = nullptr;
    size_t length = 0;
    napi_value target = nullptr;
    if (napi_get_reference_value(environment, buffer, &target) != napi_ok || !target ||
        napi_get_buffer_info(environment, target, &data, &length) != napi_ok || !data) {
      return false;
    }
    if (offset > length || bytesRead > length - offset) return false;
    std::memcpy(static_cast<uint8_t*>(data) + offset, bytes.data(), bytesRead);
    return true;
  }

  static constexpr char kBufferGone[] = "The buffer was detached or shrunk while the read was pending";

  napi_ref buffer = nullptr;  // the caller's Buffer, until the callback
  const uint64_t offset;       // where the bytes go in the caller's Buffer
  const uint64_t bytesToRead;  // the most to take
  uint64_t bytesRead = 0;
  std::vector<uint8_t> bytes;  // what has been read, from index 0
  // Port's lock: the first byte has been taken, and a flush of the input
  // has discarded what was taken.
  bool firstByteTaken = false;
  std::atomic<bool> discard{false};
  bool errorCancel = false;  // a line error seen by a wait for the lines has
  bool flushCancel = false;  // a flush of the input has cancelled the first byte's read
  // Port's lock: a flush of the input may have purged while the one-byte
  // read waited (GoesOnAfterBrokenPipe).
  bool flushedSinceIssue = false;
};

}  // namespace

Napi::Value corvane::Read(const Napi::CallbackInfo& info) {
  ReadArguments arguments;
  if (!ReadReadArguments(info, arguments)) return info.Env().Null();
  auto port = FindPortOrRefuse(Ports(), info.Env(), arguments.fd, arguments.callback, kRead.request);
  if (!port) return info.Env().Null();
  Transfer::Start(info.Env(),
                  std::make_unique<ReadRequest>(std::move(port), arguments.buffer, arguments.offset, arguments.bytesToRead),
                  arguments.callback);
  return info.Env().Null();
}
