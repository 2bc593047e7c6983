#include "windows/cancel_io.h"

namespace {

using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);

}  // namespace

bool CancelPendingIo(HANDLE handle, LPOVERLAPPED overlapped) {
  // kernel32 is never unloaded, so the reference is not released.
  HMODULE kernel32 = LoadLibraryA("kernel32.dll");
  if (!kernel32) return false;
  auto cancelIoEx = reinterpret_cast<CancelIoExFunction>(GetProcAddress(kernel32, "CancelIoEx"));
  if (!cancelIoEx) return false;
  cancelIoEx(handle, overlapped);  // nothing pending is no failure here
  return true;
}
