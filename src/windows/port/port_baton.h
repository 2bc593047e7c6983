// The request frame of the Baton functions on an open port (update, set,
// get, getBaudRate): a Baton that holds the port's record, not its number,
// so a port opened later under the same value is never touched, and the
// label of the call it makes. Their calls answer at once and never wait for
// the device to send or receive, so they may run on the host's worker pool.
#ifndef CORVANE_WINDOWS_PORT_PORT_BATON_H_
#define CORVANE_WINDOWS_PORT_PORT_BATON_H_

#include <memory>
#include <mutex>
#include <utility>

#include "frame/baton.h"
#include "frame/system_error.h"
#include "windows/port_lookup.h"
#include "windows/port_record.h"

class PortBaton : public Baton {
 protected:
  PortBaton(const Napi::Function& callback, const PortRequestName& name, std::shared_ptr<WindowsPort> port)
      : Baton(callback, name.resourceName), label(name.closedLabel), port(std::move(port)) {}

  // Worker thread: runs calls(handle) with the port's lock held. Once close
  // has begun, records "<label>: Invalid handle" instead, as the call would
  // on a closed handle, and makes no call.
  template <typename Calls>
  void WithOpenPort(Calls calls) {
    std::lock_guard<std::mutex> guard(port->lock);
    if (port->closing) return RecordFailure(label, ERROR_INVALID_HANDLE);
    calls(port->handle);
  }

  // Worker thread: the call of the label has just failed.
  void RecordCallFailure() { RecordFailure(label, LastSystemError()); }

  const char* const label;
  const std::shared_ptr<WindowsPort> port;
};

#endif  // CORVANE_WINDOWS_PORT_PORT_BATON_H_
