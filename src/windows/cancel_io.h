// Cancelling I/O.
#ifndef CORVANE_WINDOWS_CANCEL_IO_H_
#define CORVANE_WINDOWS_CANCEL_IO_H_

#include "windows/windows_api.h"

// Cancels the I/O pending on a handle: every operation, whichever thread
// issued it, when overlapped is null, else the one that uses overlapped. The
// cancelled operations complete with ERROR_OPERATION_ABORTED. CancelIoEx is
// looked up afresh on each call, since old systems lack it; returns false
// when it is absent. Safe on any thread.
bool CancelPendingIo(HANDLE handle, LPOVERLAPPED overlapped);

// Cancels the synchronous I/O that a thread is blocked in (a drain's
// FlushFileBuffers), through CancelSynchronousIo, looked up the same way;
// false when it is absent.
bool CancelThreadIo(HANDLE thread);

#endif  // CORVANE_WINDOWS_CANCEL_IO_H_
