#include "windows/port_record.h"

#include <chrono>

#include "windows/cancel_io.h"

PortTable<WindowsPort>& Ports() {
  // Never destroyed: transfer threads may still look at it while the process exits.
  static auto* ports = new PortTable<WindowsPort>();
  return *ports;
}

void StopPort(WindowsPort& port) {
  std::unique_lock<std::mutex> guard(port.lock);
  port.closing = true;
  port.changed.notify_all();
  CancelPendingIo(port.handle, nullptr);
  // A drain may have left the lock and not yet entered FlushFileBuffers, so
  // the cancel is repeated until every busy thread has come back. Where the
  // system cannot cancel, this waits for the I/O to end by itself.
  while (!port.busyThreads.empty()) {
    CancelPendingIo(port.handle, nullptr);
    for (HANDLE thread : port.busyThreads) CancelThreadIo(thread);
    port.changed.wait_for(guard, std::chrono::milliseconds(10));
  }
}
