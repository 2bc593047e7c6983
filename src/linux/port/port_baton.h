// The request frame of the port operations that make quick system calls on
// the host's worker pool (update, getBaudRate, set, get): a Baton that holds
// the port's record, not its number, and the label of the call it makes.
#ifndef CORVANE_LINUX_PORT_PORT_BATON_H_
#define CORVANE_LINUX_PORT_PORT_BATON_H_

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "frame/baton.h"
#include "linux/linux_port.h"
#include "linux/loop/request.h"

class PortBaton : public Baton {
 protected:
  PortBaton(const Napi::Function& callback, const RequestName& name, std::shared_ptr<LinuxPort> port)
      : Baton(callback, BatonName(name)), label(name.label), port(std::move(port)) {}

  // Worker thread: calls use(fd) while close cannot close the fd. Once close
  // has begun, records "<label>: Bad file descriptor" instead and makes no
  // call.
  template <typename Use>
  void WithPortFd(Use use) {
    if (!port->BeginUse()) return RecordFailure(label, EBADF);
    use(port->fd);
    port->EndUse();
  }

  const char* const label;
  const std::shared_ptr<LinuxPort> port;

 private:
  // The Baton adds the "corvane:" that the request's resource name has.
  static const char* BatonName(const RequestName& name) {
    constexpr size_t kPrefix = sizeof "corvane:" - 1;
    return strncmp(name.resourceName, "corvane:", kPrefix) == 0 ? name.resourceName + kPrefix : name.resourceName;
  }
};

#endif  // CORVANE_LINUX_PORT_PORT_BATON_H_
