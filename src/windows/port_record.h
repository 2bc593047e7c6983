// The record of one open COM port, kept in the process-wide table from the
// success of open until close takes it out, and held by every request on the
// port until that request has ended.
//
// Lock rules (the port's lock, `lock`):
// - A request issues each system call on the handle with the lock held and
//   only while `closing` is false. close sets `closing` under the lock, so no
//   request issues anything on the handle after that, and the handle is
//   closed only then: a port opened later with the same value is never
//   touched by a request of this one.
// - The lock is never held across a wait for a device: a read or write issues
//   with the lock and waits without it, a drain leaves the lock before
//   FlushFileBuffers. Their threads are listed in `busyThreads` meanwhile, and
//   close waits until that list is empty before it closes the handle, so
//   every cancelled request has ended (with its abort text) on a handle that
//   is still this port's.
// - The table's mutex may be taken while the lock is held, never the reverse.
#ifndef CORVANE_WINDOWS_PORT_RECORD_H_
#define CORVANE_WINDOWS_PORT_RECORD_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/port_table.h"
#include "windows/windows_api.h"

class Transfer;

struct WindowsPort {
  explicit WindowsPort(HANDLE handle) : handle(handle) {}

  const HANDLE handle;
  std::mutex lock;
  // Notified when `closing` is set and when a queue's head leaves.
  std::condition_variable changed;
  bool closing = false;
  // The reads, and the writes and drains, in call order; each queue serves
  // its head alone, until that request has called back.
  std::deque<Transfer*> reads;
  std::deque<Transfer*> output;
  // The threads whose I/O on the handle has not ended yet (a drain's: inside
  // FlushFileBuffers), for close to cancel and wait for.
  std::vector<HANDLE> busyThreads;
  // The line errors (CE_ flags) that a read's ClearCommError found after its
  // bytes, for the next read to report.
  DWORD lineErrors = 0;
};

// The ports open in this process, by fd.
PortTable<WindowsPort>& Ports();

// close's step on a worker thread: marks the port closing, wakes the
// requests that wait for their turn (they end with their abort texts),
// cancels what is in flight and waits until it has ended. Afterwards the
// handle may be closed.
void StopPort(WindowsPort& port);

#endif  // CORVANE_WINDOWS_PORT_RECORD_H_
