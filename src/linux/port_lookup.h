// The lookup that every fd function makes on the loop thread, after its
// argument checks: the one place where a number that names no open port is
// refused.
#ifndef CORVANE_LINUX_PORT_LOOKUP_H_
#define CORVANE_LINUX_PORT_LOOKUP_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "linux/linux_port.h"
#include "linux/loop/request.h"

// The port open under fd. When there is none, the request's one callback
// comes later, on this loop, with "<label>: Bad file descriptor"; no system
// call is made with the number, and null is returned.
std::shared_ptr<LinuxPort> FindPortOrRefuse(Napi::Env env, int64_t fd, napi_value callback,
                                            const RequestName& name);

// The same for close, which takes the port out of the table.
std::shared_ptr<LinuxPort> RemovePortOrRefuse(Napi::Env env, int64_t fd, napi_value callback,
                                              const RequestName& name);

// Loop thread: ends a request at its call, failed with code unless it is 0
// (EBADF for a port that close has taken since the lookup found it); its
// callback comes later, on this loop.
void EndAtCall(Request* request, int code = 0);

#endif  // CORVANE_LINUX_PORT_LOOKUP_H_
