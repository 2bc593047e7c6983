#include "windows/cancel_io.h"

namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
using CancelSynchronousIoFunction = BOOL(WINAPI*)(HANDLE);

FARPROC Kernel32Function(const char* name) {
  // kernel32 is never unloaded, so the reference is not released.
  HMODULE kernel32 = LoadLibraryA("kernel32.dll");
  return kernel32 ? GetProcAddress(kernel32, name) : nullptr;
}

}  // namespace

bool CancelPendingIo(HANDLE handle, LPOVERLAPPED overlapped) {
  auto cancelIoEx = reinterpret_cast<CancelIoExFunction>(Kernel32Function("CancelIoEx"));
  if (!cancelIoEx) return false;
  return cancelIoEx(handle, overlapped) != FALSE;
}

bool CancelThreadIo(HANDLE thread) {
  auto cancel = reinterpret_cast<CancelSynchronousIoFunction>(Kernel32Function("CancelSynchronousIo"));
  if (!cancel) return false;
  cancel(thread);  // nothing pending is no failure here
  return true;
}
