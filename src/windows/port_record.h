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
// - The lock is never held across a wait for a device: a request issues with
//   the lock and waits without it (transfer/transfer.h). What it has in
//   flight meanwhile is marked on the request, and close waits until nothing
//   is before it closes the handle, so every request it ended has ended (with
//   its abort text) on a handle that is still this port's.
// - The table's mutex may be taken while the lock is held, never the reverse.
#ifndef CORVANE_WINDOWS_PORT_RECORD_H_
#define CORVANE_WINDOWS_PORT_RECORD_H_

#include <napi.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame/port_lookup.h"
#include "frame/port_table.h"
#include "frame/request_queue.h"
#include "windows/windows_api.h"

class Transfer;

struct WindowsPort {
  explicit WindowsPort(HANDLE handle) : handle(handle) {}

  const HANDLE handle;
  std::mutex lock;
  // Notified when `closing` is set, when a request is stopped, when what a
  // request has in flight ends, and when a queue's head leaves.
  std::condition_variable changed;
  std::atomic<bool> closing{false};
  // The port's one queue (frame/request_queue.h); each lane serves its head
  // alone, until that request has called back.
  RequestQueue<Transfer> queue;
  // The line errors (CE_ flags) that a read's ClearCommError found after its
  // bytes, for the next read to report.
  DWORD lineErrors = 0;
  // The flushes of the input called and not yet purged: a read that takes
  // bytes meanwhile hands none of them out (transfer/read.cc).
  int inputPurgesPending = 0;
  // Requests being handed to their loops by their threads, which close
  // waits for (transfer/transfer.h).
  std::atomic<int> handingOver{0};
};

// The ports open in this process, by fd.
PortTable<WindowsPort>& Ports();

// An fd that names no open port (port_lookup.h): "Invalid handle", the text
// the system gives for a closed handle.
template <>
struct PortRefusal<WindowsPort> {
  static constexpr int32_t kClosedHandle = ERROR_INVALID_HANDLE;
};

#endif  // CORVANE_WINDOWS_PORT_RECORD_H_
