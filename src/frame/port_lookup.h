// The lookup that every fd function makes on the loop thread, after its
// argument checks, in a port table (port_table.h): the one place where a
// number that names no open port is refused. The request then gets its one
// callback later, on this loop, with "<label>: <the system's text for a
// closed handle>" and no syscall, and no system call is made with the
// number.
//
// Each system names, for its port record, its code for a closed handle:
//   template <> struct PortRefusal<LinuxPort> {
//     static constexpr int32_t kClosedHandle = EBADF;
//   };
#ifndef CORVANE_FRAME_PORT_LOOKUP_H_
#define CORVANE_FRAME_PORT_LOOKUP_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "frame/port_table.h"
#include "frame/request.h"
#include "frame/request_name.h"

template <typename Port>
struct PortRefusal;

// The port found, or null with the request refused.
template <typename Port>
std::shared_ptr<Port> PortOrRefusal(std::shared_ptr<Port> port, Napi::Env env, napi_value callback,
                                    const RequestName& name) {
  if (!port) {
    Failure refusal;
    RecordRefusal(refusal, name.label, PortRefusal<Port>::kClosedHandle);
    RefuseCall(env, callback, name, refusal);
  }
  return port;
}

// The port open under fd, or null with the request refused.
template <typename Port>
std::shared_ptr<Port> FindPortOrRefuse(PortTable<Port>& ports, Napi::Env env, int64_t fd, napi_value callback,
                                       const RequestName& name) {
  return PortOrRefusal(ports.Find(fd), env, callback, name);
}

// The same for close, which takes the port out of the table: a second close
// finds nothing.
template <typename Port>
std::shared_ptr<Port> RemovePortOrRefuse(PortTable<Port>& ports, Napi::Env env, int64_t fd, napi_value callback,
                                         const RequestName& name) {
  return PortOrRefusal(ports.Remove(fd), env, callback, name);
}

#endif  // CORVANE_FRAME_PORT_LOOKUP_H_
