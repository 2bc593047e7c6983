// The lookup that every fd function makes on the loop thread, after its
// argument checks.
#ifndef CORVANE_WINDOWS_PORT_LOOKUP_H_
#define CORVANE_WINDOWS_PORT_LOOKUP_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "windows/port_record.h"

// What a request is called and what it says when its fd names no open port.
struct PortRequestName {
  const char* resourceName;   // the async resource is "corvane:" + resourceName
  const char* closedLabel;    // the label of the call that meets a closed handle
  bool withUndefined = false; // read calls back (error, undefined)
};

// The port open under fd. When there is none, queues the request's one
// callback with "<closedLabel>: Invalid handle", the text the system gives
// for a closed handle, makes no system call and returns null.
std::shared_ptr<WindowsPort> FindPortOrRefuse(int64_t fd, const Napi::Function& callback,
                                              const PortRequestName& name);

// The same for close, which takes the port out of the table.
std::shared_ptr<WindowsPort> RemovePortOrRefuse(int64_t fd, const Napi::Function& callback,
                                                const PortRequestName& name);

#endif  // CORVANE_WINDOWS_PORT_LOOKUP_H_
