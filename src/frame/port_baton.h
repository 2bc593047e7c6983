// The request frame of the port functions that make quick system calls on
// the host's worker pool (update, set, get, getBaudRate): a Baton that holds
// the port's record, not its number, so a port opened later under the same
// value is never touched. Their calls answer at once and never wait for the
// device to send or receive.
//
// Each system's port record gives, for the calls of one request:
//   template <typename Calls> bool WhileOpen(Calls calls);
// which runs calls(handle or fd) while close cannot close it, and returns
// false, calling nothing, once close has begun.
#ifndef CORVANE_FRAME_PORT_BATON_H_
#define CORVANE_FRAME_PORT_BATON_H_

#include <napi.h>

#include <memory>
#include <utility>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/port_lookup.h"

template <typename Port>
class PortBaton : public Baton {
 protected:
  PortBaton(const Napi::Function& callback, const RequestName& name, std::shared_ptr<Port> port)
      : Baton(callback, name), port(std::move(port)) {}

  // Worker thread: runs the calls on the open port. Once close has begun,
  // records "<label>: <the text for a closed handle>" instead, as the call
  // would on a closed handle, and makes no call.
  template <typename Calls>
  void WithOpenPort(Calls calls) {
    if (!port->WhileOpen(calls)) RecordFailure(PortRefusal<Port>::kClosedHandle);
  }

  const std::shared_ptr<Port> port;
};

// The end of the entry of a function that queues a PortBaton, once its
// arguments are checked: the lookup, then a RequestBaton made with the
// callback, the port and the request's own values. Returns undefined.
template <typename RequestBaton, typename Port, typename... Values>
Napi::Value QueueOnPort(PortTable<Port>& ports, Napi::Env env, int64_t fd, const Napi::Function& callback,
                        const RequestName& name, const Values&... values) {
  if (auto port = FindPortOrRefuse(ports, env, fd, callback, name)) {
    (new RequestBaton(callback, std::move(port), values...))->Queue();
  }
  return env.Undefined();
}

// The whole entry of a function called as (fd, callback) that queues a
// PortBaton (get, getBaudRate).
template <typename RequestBaton, typename Port>
Napi::Value QueuePortBaton(const Napi::CallbackInfo& info, PortTable<Port>& ports, const RequestName& name) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  return QueueOnPort<RequestBaton>(ports, info.Env(), fd, callback, name);
}

#endif  // CORVANE_FRAME_PORT_BATON_H_
