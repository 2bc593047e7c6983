// The last-error value, one per thread as on Windows.
#include "platform/sim/windows.h"

static thread_local DWORD t_lastError = 0;

CORVANE_SIM_API DWORD WINAPI GetLastError(void) {
  return t_lastError;
}

CORVANE_SIM_API void WINAPI SetLastError(DWORD dwErrCode) {
  t_lastError = dwErrCode;
}
