// Overlapped transfers: WriteFileEx, ReadFileEx, ReadFile, GetOverlappedResult
// and CancelIoEx. In the OVERLAPPED, Internal holds STATUS_PENDING while the
// I/O runs and its Win32 code once it has ended; InternalHigh the byte count.
// Every handle is overlapped: the module opens no other kind.
#include "sim-windows/device.h"

using namespace corvane::sim;

// Lock held.
static bool EventOrNone(HANDLE event) {
  return event == nullptr || FindHandle<EventObject>(event, Kind::kEvent) != nullptr;
}

// Returns TRUE without touching the last error, as Windows does, so a caller
// that clears it first reads 0 afterwards.
CORVANE_SIM_API BOOL WINAPI WriteFileEx(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                                        LPOVERLAPPED lpOverlapped,
                                        LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  Lock lock(S().mutex);
  auto handle =
      EnterDevice("WriteFileEx", hFile, {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToWrite), Ptr(lpOverlapped)});
  if (!handle) return FALSE;
  StartIo(IoKind::kWrite, *handle, const_cast<void*>(lpBuffer), nNumberOfBytesToWrite, lpOverlapped,
          lpCompletionRoutine);
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                       LPOVERLAPPED lpOverlapped, LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  Lock lock(S().mutex);
  auto handle =
      EnterDevice("ReadFileEx", hFile, {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToRead), Ptr(lpOverlapped)});
  if (!handle) return FALSE;
  StartIo(IoKind::kRead, *handle, lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpCompletionRoutine);
  return TRUE;
}

// TRUE with the count when the read ends at once, else FALSE with
// ERROR_IO_PENDING. A read made to pend (Pend in harness.h) starts for real
// and answers pending whatever happens, so GetOverlappedResult delivers it.
CORVANE_SIM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  Lock lock(S().mutex);
  auto handle =
      EnterDevice("ReadFile", hFile, {Ptr(hFile), Ptr(lpBuffer), Num(nNumberOfBytesToRead), Ptr(lpOverlapped)});
  if (!handle) return FALSE;
  if (lpOverlapped == nullptr || !EventOrNone(lpOverlapped->hEvent)) {
    Unsupported("ReadFile", "without an OVERLAPPED that holds an event or none");
  }
  const bool pend = TakePend("ReadFile");
  *lpNumberOfBytesRead = 0;
  auto io = StartIo(IoKind::kRead, *handle, lpBuffer, nNumberOfBytesToRead, lpOverlapped, nullptr);
  if (pend || !io->finished) return Fail(ERROR_IO_PENDING);
  if (io->status != ERROR_SUCCESS) return Fail(io->status);
  *lpNumberOfBytesRead = io->done;
  return TRUE;
}

// Reports what the OVERLAPPED holds once its I/O has ended, so a finished
// transfer reports its outcome even after its handle was closed (the case of
// a transfer cancelled by a close). It waits only for a ReadFile: on its
// event, or without one (the module's CreateEventA failed) on the handle.
CORVANE_SIM_API BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetOverlappedResult", {Ptr(hFile), Ptr(lpOverlapped), Num(bWait)})) return Fail(*fault);
  if (!bWait) Unsupported("GetOverlappedResult", "without waiting");
  std::shared_ptr<Io> running;
  for (const auto& io : S().pending) {
    if (io->overlapped == lpOverlapped) running = io;
  }
  if (running) {
    if (!EventOrNone(lpOverlapped->hEvent)) {
      Unsupported("GetOverlappedResult", "waiting for an I/O whose OVERLAPPED holds no event");
    }
    if (lpOverlapped->hEvent == nullptr && !FindHandle<DeviceHandle>(hFile, Kind::kDevice)) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    WaitUntil(lock, [&] { return running->finished; });
  }
  *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  const auto status = static_cast<DWORD>(lpOverlapped->Internal);
  return status == ERROR_SUCCESS ? TRUE : Fail(status);
}

// Cancels the I/O issued through this handle by any thread (a blocked
// FlushFileBuffers included), or only the one with lpOverlapped.
CORVANE_SIM_API BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("CancelIoEx", hFile, {Ptr(hFile), Ptr(lpOverlapped)});
  if (!handle) return FALSE;
  bool found = false;
  FinishPending(
      [&](const Io& io) {
        const bool match = io.handle == handle->value && (lpOverlapped == nullptr || io.overlapped == lpOverlapped);
        found = found || match;
        return match;
      },
      ERROR_OPERATION_ABORTED);
  return found ? TRUE : Fail(ERROR_NOT_FOUND);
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
  return found ? TRUE : Fail(ERROR_NOT_FOUND);
}
