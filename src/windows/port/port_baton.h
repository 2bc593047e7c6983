// The request frame of the Baton functions on an open port (update, set,
// get, getBaudRate, flush, close): a Baton that holds the port's record, not
// its number, so a port opened later under the same value is never touched.
#ifndef CORVANE_WINDOWS_PORT_PORT_BATON_H_
#define CORVANE_WINDOWS_PORT_PORT_BATON_H_

#include <memory>
#include <mutex>
#include <utility>

#include "frame/baton.h"
#include "windows/port_record.h"

class PortBaton : public Baton {
 protected:
  PortBaton(const Napi::Function& callback, const char* batonName, std::shared_ptr<WindowsPort> port)
      : Baton(callback, batonName), port(std::move(port)) {}

  // Worker thread: runs calls(handle) with the port's lock held. Once close
  // has begun, records "<closedLabel>: Invalid handle" instead, as the call
  // would on a closed handle, and makes no call.
  template <typename Calls>
  void WithOpenPort(const char* closedLabel, Calls calls) {
    std::lock_guard<std::mutex> guard(port->lock);
    if (port->closing) return RecordFailure(closedLabel, ERROR_INVALID_HANDLE);
    calls(port->handle);
  }

  const std::shared_ptr<WindowsPort> port;
};

#endif  // CORVANE_WINDOWS_PORT_PORT_BATON_H_
