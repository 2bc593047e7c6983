// The request frame of the port operations that make quick system calls on
// the host's worker pool (update, getBaudRate, set, get, flush).
//
// The port is looked up on the calling thread when the request is made; from
// then on the request holds the record, not the number.
#ifndef CORVANE_LINUX_PORT_PORT_BATON_H_
#define CORVANE_LINUX_PORT_PORT_BATON_H_

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "frame/baton.h"
#include "linux/linux_port.h"

class PortBaton : public Baton {
 protected:
  PortBaton(const Napi::Function& callback, const char* batonName, std::shared_ptr<LinuxPort> port)
      : Baton(callback, batonName), port(std::move(port)) {}
  PortBaton(const Napi::Function& callback, const char* batonName, int64_t fd)
      : PortBaton(callback, batonName, Ports().Find(fd)) {}

  // Worker thread: calls use(fd) with the port's fd held open. Where the fd
  // named no open port, or close has closed it since, records
  // "<label>: Bad file descriptor" and makes no system call.
  template <typename Use>
  void WithPortFd(const char* label, Use use) {
    if (!port) return RecordFailure(label, EBADF);
    std::lock_guard<std::mutex> guard(port->fdMutex);
    if (port->fdClosed) return RecordFailure(label, EBADF);
    use(port->fd);
  }

  const std::shared_ptr<LinuxPort> port;
};

#endif  // CORVANE_LINUX_PORT_PORT_BATON_H_
