/*
 * Turns an fd into the port record that a request will hold, or into a queued failure of that
 * request. Finding and removing share one helper, so both refuse alike and differ only in whether
 * the record stays in the table.
 */
#include "windows/port_lookup.h"

#include "frame/refused_request.h"
#include "frame/system_error.h"

namespace {

// On null the callback has already been provided for, so the caller must neither queue its request
// nor call back itself.
std::shared_ptr<WindowsPort> OrRefuse(std::shared_ptr<WindowsPort> port, const Napi::Function& callback,
                                      const PortRequestName& name) {
  if (port) return port;
  Failure failure;
  RecordSystemFailure(failure, name.closedLabel, ERROR_INVALID_HANDLE);
  RefuseRequest(callback, name.resourceName, failure, name.withUndefined);
  return nullptr;
}

}  // namespace

std::shared_ptr<WindowsPort> FindPortOrRefuse(int64_t fd, const Napi::Function& callback,
                                              const PortRequestName& name) {
  return OrRefuse(Ports().Find(fd), callback, name);
}

// Of two closes on one fd, the first takes the record and the second is refused.
std::shared_ptr<WindowsPort> RemovePortOrRefuse(int64_t fd, const Napi::Function& callback,
                                                const PortRequestName& name) {
  return OrRefuse(Ports().Remove(fd), callback, name);
}
