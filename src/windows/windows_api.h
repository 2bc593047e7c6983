// The Windows operations the module relies on. This is the one place that
// knows which platform it is built for: the product build takes the system
// headers, the test build the simulated subset of the same names
// (test/sim-windows).
#ifndef CORVANE_WINDOWS_WINDOWS_API_H_
#define CORVANE_WINDOWS_WINDOWS_API_H_

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <setupapi.h>
#include <devpropdef.h>
#include <cfgmgr32.h>
#else
#include "sim-windows/windows.h"
#endif

#include <cstdint>

// An fd is the low 32 bits of a device handle read as a signed integer; the
// handle is recovered by sign extension to pointer width.
inline HANDLE HandleFromFd(int32_t fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
inline int32_t FdFromHandle(HANDLE handle) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
}

#endif  // CORVANE_WINDOWS_WINDOWS_API_H_
