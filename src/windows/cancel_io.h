// Cancelling I/O.
#ifndef CORVANE_WINDOWS_CANCEL_IO_H_
#define CORVANE_WINDOWS_CANCEL_IO_H_

#include "windows/windows_api.h"

// Cancels the overlapped operation that uses overlapped on the handle,
// whichever thread issued it; it completes with ERROR_OPERATION_ABORTED.
// True when CancelIoEx found it; false when it found nothing, failed, or the
// system lacks it (looked up afresh on each call, since old systems lack it).
// Nothing found is no proof that the operation has ended: Wine now and then
// answers ERROR_NOT_FOUND for a write that it is still carrying out, and the
// write stays pending. So a caller tries again until the operation's
// completion has run. Safe on any thread.
bool CancelPendingIo(HANDLE handle, LPOVERLAPPED overlapped);

// Cancels the synchronous I/O that a thread is blocked in (the
// FlushFileBuffers of a drain or a break), through CancelSynchronousIo,
// looked up the same way; false when it is absent.
bool CancelThreadIo(HANDLE thread);

#endif  // CORVANE_WINDOWS_CANCEL_IO_H_
