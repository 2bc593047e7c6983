// The communications functions of a device handle.
#include "sim-windows/device.h"

using namespace corvane::sim;

namespace {

// The settings a serial driver refuses. Byte size and stop bits are checked
// each on its own: combinations such as 5 data bits with 2 stop bits are taken.
bool AcceptableDcb(const DCB& dcb) {
  return dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
         dcb.BaudRate != 0;
}

LogArg DcbArg(const DCB* dcb) {
  LogArg arg;
  arg.type = LogArg::Type::kDcb;
  arg.dcb = *dcb;
  return arg;
}

LogArg TimeoutsArg(const COMMTIMEOUTS* timeouts) {
  LogArg arg;
  arg.type = LogArg::Type::kTimeouts;
  arg.timeouts = *timeouts;
  return arg;
}

}  // namespace

CORVANE_SIM_API BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("GetCommState", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  *lpDCB = handle->device->dcb;
  return TRUE;
}

// Stores the DCB as given. As a driver does, a DTR or RTS control of
// "enable" or "disable" raises or lowers that line at once.
CORVANE_SIM_API BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("SetCommState", hFile, {Ptr(hFile), DcbArg(lpDCB)});
  if (!handle) return FALSE;
  if (!AcceptableDcb(*lpDCB)) return Fail(ERROR_INVALID_PARAMETER);
  Device& device = *handle->device;
  device.dcb = *lpDCB;
  if (lpDCB->fDtrControl <= DTR_CONTROL_ENABLE) device.lines.dtr = lpDCB->fDtrControl == DTR_CONTROL_ENABLE;
  if (lpDCB->fRtsControl <= RTS_CONTROL_ENABLE) device.lines.rts = lpDCB->fRtsControl == RTS_CONTROL_ENABLE;
  return TRUE;
}

// The two settings the module uses: all zero (a read waits for every byte,
// a write has no limit) and { MAXDWORD, 0, 0 } for reads (a read returns at
// once with what has arrived, none included). New settings apply to reads
// started afterwards.
CORVANE_SIM_API BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("SetCommTimeouts", hFile, {Ptr(hFile), TimeoutsArg(lpCommTimeouts)});
  if (!handle) return FALSE;
  const COMMTIMEOUTS& t = *lpCommTimeouts;
  if ((t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD) || t.ReadTotalTimeoutMultiplier != 0 ||
      t.ReadTotalTimeoutConstant != 0 || t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
    Unsupported("SetCommTimeouts", "with time-outs other than { 0, 0, 0, 0, 0 } and { MAXDWORD, 0, 0, 0, 0 }");
  }
  handle->device->timeouts = t;
  return TRUE;
}

// TXABORT ends pending writes with 995; RXCLEAR empties the input queue.
// TXCLEAR has nothing to empty: the simulated driver keeps no transmit buffer
// (see device.h). Pending reads stay, and a blocked FlushFileBuffers waits on
// for the hold to be released, so a flush of the port does not end a drain.
CORVANE_SIM_API BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("PurgeComm", hFile, {Ptr(hFile), Num(dwFlags)});
  if (!handle) return FALSE;
  if ((dwFlags & ~DWORD{PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR}) != 0) {
    Unsupported("PurgeComm", "with flags other than TXABORT, TXCLEAR and RXCLEAR");
  }
  const auto device = handle->device;
  if ((dwFlags & PURGE_TXABORT) != 0) {
    FinishPending([&](const Io& io) { return io.device == device && io.kind == IoKind::kWrite; },
                  ERROR_OPERATION_ABORTED);
  }
  if ((dwFlags & PURGE_RXCLEAR) != 0) {
    device->input.clear();
    if (device->purgeReadCode != 0) {
      FinishPending([&](const Io& io) { return io.device == device && io.kind == IoKind::kRead; },
                    device->purgeReadCode);
    }
  }
  return TRUE;
}

// Blocks while the test holds the output. Releasing the hold returns TRUE;
// CancelIoEx, CancelSynchronousIo of the calling thread or closing the handle
// return FALSE with 995, an unplug with the removal code.
CORVANE_SIM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("FlushFileBuffers", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  auto io = StartIo(IoKind::kFlush, *handle, nullptr, 0, nullptr, nullptr);
  io->issuerThread = CurrentThreadObject();  // for CancelSynchronousIo
  WaitUntil(lock, [&] { return io->finished; });
  return io->status == ERROR_SUCCESS ? TRUE : Fail(io->status);
}

CORVANE_SIM_API BOOL WINAPI EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("EscapeCommFunction", hFile, {Ptr(hFile), Num(dwFunc)});
  if (!handle) return FALSE;
  Lines& lines = handle->device->lines;
  switch (dwFunc) {
    case SETRTS: lines.rts = true; break;
    case CLRRTS: lines.rts = false; break;
    case SETDTR: lines.dtr = true; break;
    case CLRDTR: lines.dtr = false; break;
    case SETBREAK: lines.brk = true; break;
    case CLRBREAK: lines.brk = false; break;
    default: Unsupported("EscapeCommFunction", "with a function other than RTS, DTR and break");
  }
  return TRUE;
}

// The break state is the one EscapeCommFunction sets and clears too.
CORVANE_SIM_API BOOL WINAPI SetCommBreak(HANDLE hFile) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("SetCommBreak", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  handle->device->lines.brk = true;
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI ClearCommBreak(HANDLE hFile) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("ClearCommBreak", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  handle->device->lines.brk = false;
  return TRUE;
}

CORVANE_SIM_API BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("GetCommMask", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  *lpEvtMask = handle->device->mask;
  return TRUE;
}

// A new mask ends a pending WaitCommEvent with no event, as Windows
// documents.
CORVANE_SIM_API BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("SetCommMask", hFile, {Ptr(hFile), Num(dwEvtMask)});
  if (!handle) return FALSE;
  handle->device->mask = dwEvtMask;
  handle->device->eventHistory = 0;
  FinishPending(
      [&](const Io& io) {
        if (io.device != handle->device || io.kind != IoKind::kWaitEvent) return false;
        *io.events = 0;
        return true;
      },
      ERROR_SUCCESS);
  return TRUE;
}

// Overlapped: ends at once (TRUE) with events of the mask that happened since
// the last report, else pends (ERROR_IO_PENDING) until one happens, a new mask
// is set, or it is cancelled; GetOverlappedResult then tells. A mask of no
// event is refused.
CORVANE_SIM_API BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("WaitCommEvent", hFile, {Ptr(hFile), Ptr(lpOverlapped)});
  if (!handle) return FALSE;
  if (lpEvtMask == nullptr || lpOverlapped == nullptr) Unsupported("WaitCommEvent", "without an OVERLAPPED and a mask");
  Device& device = *handle->device;
  if (device.mask == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (const DWORD happened = device.eventHistory & device.mask) {
    device.eventHistory &= ~happened;
    *lpEvtMask = happened;
    return TRUE;
  }
  auto io = StartIo(IoKind::kWaitEvent, *handle, nullptr, 0, lpOverlapped, nullptr);
  io->events = lpEvtMask;
  return Fail(ERROR_IO_PENDING);
}

CORVANE_SIM_API BOOL WINAPI GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("GetCommModemStatus", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  *lpModemStat = handle->device->modemStatus;
  return TRUE;
}

// The error word holds the line errors the test gave the device since the
// last call, which clears them, as a driver does. cbInQue is what a read
// would find waiting, cbOutQue the bytes of the writes held back.
CORVANE_SIM_API BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  Lock lock(S().mutex);
  auto handle = EnterDevice("ClearCommError", hFile, {Ptr(hFile)});
  if (!handle) return FALSE;
  if (lpErrors == nullptr || lpStat == nullptr) Unsupported("ClearCommError", "without both out-parameters");
  *lpErrors = handle->device->lineErrors;
  handle->device->lineErrors = 0;
  {
    *lpStat = {};
    lpStat->cbInQue = static_cast<DWORD>(handle->device->input.size());
    for (const auto& io : S().pending) {
      if (io->device == handle->device && io->kind == IoKind::kWrite) lpStat->cbOutQue += io->length - io->done;
    }
  }
  return TRUE;
}
