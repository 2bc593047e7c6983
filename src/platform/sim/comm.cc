// The communications functions of a device handle.
#include "platform/sim/device.h"
#include "platform/sim/state.h"

using namespace corvane::sim;

namespace {

// The settings a serial driver refuses. Byte size and stop bits are checked
// each on its own: combinations such as 5 data bits with 2 stop bits are taken.
bool AcceptableDcb(const DCB& dcb) {
  return dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
         dcb.BaudRate != 0;
}

}  // namespace

CORVANE_SIM_API BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetCommState", {Ptr(hFile)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpDCB == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpDCB = handle->device->dcb;
  return TRUE;
}

// Stores the DCB as given. As a driver does, a DTR or RTS control of
// "enable" or "disable" raises or lowers that line at once.
CORVANE_SIM_API BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetCommState", {Ptr(hFile), DcbArg(lpDCB)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpDCB == nullptr || !AcceptableDcb(*lpDCB)) return Fail(ERROR_INVALID_PARAMETER);
  Device& device = *handle->device;
  device.dcb = *lpDCB;
  if (lpDCB->fDtrControl <= DTR_CONTROL_ENABLE) device.lines.dtr = lpDCB->fDtrControl == DTR_CONTROL_ENABLE;
  if (lpDCB->fRtsControl <= RTS_CONTROL_ENABLE) device.lines.rts = lpDCB->fRtsControl == RTS_CONTROL_ENABLE;
  return TRUE;
}

// New settings apply to reads started afterwards. Windows refuses the one
// combination of all three read fields MAXDWORD.
CORVANE_SIM_API BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetCommTimeouts", {Ptr(hFile), TimeoutsArg(lpCommTimeouts)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpCommTimeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const COMMTIMEOUTS& t = *lpCommTimeouts;
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant == MAXDWORD) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  handle->device->timeouts = t;
  return TRUE;
}

// TXABORT ends pending writes, RXABORT pending reads, both with 995; RXCLEAR
// empties the input queue. TXCLEAR has nothing to empty: the simulated driver
// keeps no transmit buffer (see device.h). A blocked FlushFileBuffers waits
// on for the hold to be released, so a flush of the port does not end a drain.
CORVANE_SIM_API BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  Lock lock(S().mutex);
  if (auto fault = Enter("PurgeComm", {Ptr(hFile), Num(dwFlags)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  constexpr DWORD kAllFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  if ((dwFlags & ~kAllFlags) != 0) return Fail(ERROR_INVALID_PARAMETER);
  const auto device = handle->device;
  FinishPending(
      [&](const Io& io) {
        if (io.device != device) return false;
        if (io.kind == IoKind::kRead) return (dwFlags & PURGE_RXABORT) != 0;
        return io.kind == IoKind::kWrite && (dwFlags & PURGE_TXABORT) != 0;
      },
      ERROR_OPERATION_ABORTED);
  if ((dwFlags & PURGE_RXCLEAR) != 0) device->input.clear();
  return TRUE;
}

// Blocks while the test holds the output. Releasing the hold returns TRUE;
// CancelIoEx, CancelSynchronousIo of the calling thread or closing the handle
// return FALSE with 995, an unplug with the removal code.
CORVANE_SIM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  Lock lock(S().mutex);
  if (auto fault = Enter("FlushFileBuffers", {Ptr(hFile)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (!handle->device->hold) return TRUE;
  auto io = std::make_shared<Io>();
  io->kind = IoKind::kFlush;
  io->device = handle->device;
  io->handle = handle->value;
  io->issuerThread = CurrentThreadObject();
  S().pending.push_back(io);
  S().changed.notify_all();
  WaitUntil(
      lock, [&] { return io->finished; }, std::nullopt);
  return io->status == ERROR_SUCCESS ? TRUE : Fail(io->status);
}

CORVANE_SIM_API BOOL WINAPI EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  Lock lock(S().mutex);
  if (auto fault = Enter("EscapeCommFunction", {Ptr(hFile), Num(dwFunc)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  Lines& lines = handle->device->lines;
  switch (dwFunc) {
    case SETRTS: lines.rts = true; break;
    case CLRRTS: lines.rts = false; break;
    case SETDTR: lines.dtr = true; break;
    case CLRDTR: lines.dtr = false; break;
    case SETBREAK: lines.brk = true; break;
    case CLRBREAK: lines.brk = false; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetCommMask", {Ptr(hFile)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpEvtMask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpEvtMask = handle->device->mask;
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetCommMask", {Ptr(hFile), Num(dwEvtMask)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  handle->device->mask = dwEvtMask;
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetCommModemStatus", {Ptr(hFile)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpModemStat == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpModemStat = handle->device->modemStatus;
  return TRUE;
}

// No line errors are simulated: the error word is always 0. cbInQue is what
// a read would find waiting, cbOutQue the bytes of the writes held back.
CORVANE_SIM_API BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  Lock lock(S().mutex);
  if (auto fault = Enter("ClearCommError", {Ptr(hFile)})) return Fail(*fault);
  auto handle = UsableHandle(hFile);
  if (!handle) return FALSE;
  if (lpErrors != nullptr) *lpErrors = 0;
  if (lpStat != nullptr) {
    *lpStat = {};
    lpStat->cbInQue = static_cast<DWORD>(handle->device->input.size());
    for (const auto& io : S().pending) {
      if (io->device == handle->device && io->kind == IoKind::kWrite) lpStat->cbOutQue += io->length - io->done;
    }
  }
  return TRUE;
}
