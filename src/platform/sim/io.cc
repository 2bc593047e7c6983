// Overlapped transfers: WriteFileEx, ReadFileEx, ReadFile, GetOverlappedResult
// and CancelIoEx. In the OVERLAPPED, Internal holds ERROR_IO_PENDING while the
// I/O runs and its Win32 code once it has ended; InternalHigh the byte count.
#include "platform/sim/device.h"
#include "platform/sim/state.h"

using namespace corvane::sim;

namespace {

bool Overlapped(const DeviceHandle& handle) {
  return (handle.flags & FILE_FLAG_OVERLAPPED) != 0;
}

// Lock held. The handle if it may start this transfer, else null with the
// last error set.
std::shared_ptr<DeviceHandle> TransferHandle(HANDLE h, DWORD access, const OVERLAPPED* ov) {
  auto handle = UsableHandle(h);
  if (!handle) return nullptr;
  if ((handle->access & access) == 0) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (ov == nullptr && Overlapped(*handle)) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return handle;
}

}  // namespace

// Returns TRUE without touching the last error, as Windows does, so a caller
// that clears it first reads 0 afterwards.
CORVANE_SIM_API BOOL WINAPI WriteFileEx(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                                        LPOVERLAPPED lpOverlapped,
                                        LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  Lock lock(S().mutex);
  if (auto fault = Enter("WriteFileEx", {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToWrite), Ptr(lpOverlapped)})) {
    return Fail(*fault);
  }
  auto handle = TransferHandle(hFile, GENERIC_WRITE, lpOverlapped);
  if (!handle) return FALSE;
  if (lpOverlapped == nullptr || !Overlapped(*handle)) return Fail(ERROR_INVALID_PARAMETER);
  StartWrite(*handle, static_cast<const uint8_t*>(lpBuffer), nNumberOfBytesToWrite, lpOverlapped, lpCompletionRoutine);
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                       LPOVERLAPPED lpOverlapped, LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  Lock lock(S().mutex);
  if (auto fault = Enter("ReadFileEx", {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToRead), Ptr(lpOverlapped)})) {
    return Fail(*fault);
  }
  auto handle = TransferHandle(hFile, GENERIC_READ, lpOverlapped);
  if (!handle) return FALSE;
  if (lpOverlapped == nullptr || !Overlapped(*handle)) return Fail(ERROR_INVALID_PARAMETER);
  StartRead(*handle, static_cast<uint8_t*>(lpBuffer), nNumberOfBytesToRead, lpOverlapped, lpCompletionRoutine, 0);
  return TRUE;
}

// On an overlapped handle: TRUE with the count when the read ends at once,
// else FALSE with ERROR_IO_PENDING, and the OVERLAPPED's event is set when it
// ends. A fault with code 997 starts the read for real and answers pending
// whatever happens, so GetOverlappedResult delivers the outcome. On a handle
// opened without FILE_FLAG_OVERLAPPED the call waits for the read.
CORVANE_SIM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  Lock lock(S().mutex);
  auto fault = Enter("ReadFile", {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToRead), Ptr(lpOverlapped)});
  const bool forcePending = fault && *fault == ERROR_IO_PENDING;
  if (fault && !forcePending) return Fail(*fault);
  auto handle = TransferHandle(hFile, GENERIC_READ, lpOverlapped);
  if (!handle) return FALSE;
  uint64_t event = 0;
  if (lpOverlapped != nullptr && lpOverlapped->hEvent != nullptr) {
    if (!FindHandle<EventObject>(lpOverlapped->hEvent, Kind::kEvent)) return Fail(ERROR_INVALID_HANDLE);
    event = HandleValue(lpOverlapped->hEvent);
    UnsignalEvent(event);
  }
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  auto io = StartRead(*handle, static_cast<uint8_t*>(lpBuffer), nNumberOfBytesToRead, lpOverlapped, nullptr, event);
  if (!Overlapped(*handle))
    WaitUntil(
        lock, [&] { return io->finished; }, std::nullopt);
  if (forcePending || !io->finished) return Fail(ERROR_IO_PENDING);
  if (io->status != ERROR_SUCCESS) return Fail(io->status);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = io->done;
  return TRUE;
}

// Reports what the OVERLAPPED holds once its I/O has ended; the handle is
// only needed to wait, so a finished transfer reports its outcome even after
// its handle was closed (the case of a transfer cancelled by a close).
CORVANE_SIM_API BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetOverlappedResult", {Ptr(hFile), Ptr(lpOverlapped), Num(bWait)})) return Fail(*fault);
  if (lpOverlapped == nullptr || lpNumberOfBytesTransferred == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<Io> running;
  for (const auto& io : S().pending) {
    if (io->overlapped == lpOverlapped) running = io;
  }
  if (running) {
    if (!bWait) return Fail(kErrorIoIncomplete);
    if (lpOverlapped->hEvent == nullptr && !FindHandle<DeviceHandle>(hFile, Kind::kDevice)) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    WaitUntil(
        lock, [&] { return running->finished; }, std::nullopt);
  }
  *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  const auto status = static_cast<DWORD>(lpOverlapped->Internal);
  if (status != ERROR_SUCCESS) return Fail(status == ERROR_IO_PENDING ? kErrorIoIncomplete : status);
  return TRUE;
}

// Cancels the I/O issued through this handle by any thread (a blocked
// FlushFileBuffers included), or only the one with lpOverlapped.
CORVANE_SIM_API BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CancelIoEx", {Ptr(hFile), Ptr(lpOverlapped)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  bool found = false;
  FinishPending(
      [&](const Io& io) {
        const bool match = io.handle == handle->value && (lpOverlapped == nullptr || io.overlapped == lpOverlapped);
        found = found || match;
        return match;
      },
      ERROR_OPERATION_ABORTED);
  return found ? TRUE : Fail(kErrorNotFound);
}

// Ends the FlushFileBuffers that the thread is blocked in, if any.
CORVANE_SIM_API BOOL WINAPI CancelSynchronousIo(HANDLE hThread) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CancelSynchronousIo", {Ptr(hThread)})) return Fail(*fault);
  auto thread = FindHandle<ThreadObject>(hThread, Kind::kThread);
  if (!thread) return Fail(ERROR_INVALID_HANDLE);
  bool found = false;
  FinishPending(
      [&](const Io& io) {
        const bool match = io.kind == IoKind::kFlush && io.issuerThread == thread.get();
        found = found || match;
        return match;
      },
      ERROR_OPERATION_ABORTED);
  return found ? TRUE : Fail(kErrorNotFound);
}
