// Cancelling I/O.
#ifndef CORVANE_WINDOWS_CANCEL_IO_H_
#define CORVANE_WINDOWS_CANCEL_IO_H_

#include "windows/windows_api.h"

// Cancels the overlapped operation that uses overlapped on the handle,
// whichever thread issued it; it completes with ERROR_OPERATION_ABORTED.
// True when it is cancelled or had ended already (its completion follows);
// false when the cancel failed, or the system lacks CancelIoEx (looked up
// afresh on each call, since old systems lack it): a later try may take.
// Safe on any thread.
bool CancelPendingIo(HANDLE handle, LPOVERLAPPED overlapped);

// Cancels the synchronous I/O that a thread is blocked in (the
// FlushFileBuffers of a drain or a break), through CancelSynchronousIo,
// looked up the same way; false when it is absent.
bool CancelThreadIo(HANDLE thread);

#endif  // CORVANE_WINDOWS_CANCEL_IO_H_
