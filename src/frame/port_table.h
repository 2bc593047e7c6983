// The table of the ports that open has returned and close has not yet begun
// to close, for the whole process: the only state the module keeps.
//
// A port opened on one thread may be used from any other (a worker), so one
// table serves every environment. Each fd function looks its fd up on the
// calling thread, after its argument checks; a number that is not in the
// table names no port of ours, and the function calls back with the system's
// text for a closed handle without making any system call with it (the one
// lookup for every system is in port_lookup.h). A request
// that found its port holds the port record itself from then on, never the
// number, so a port opened later that gets the same value is never touched
// by it.
//
// Each system defines its own port record (the handle or file descriptor,
// the port's lock, what is pending on it) and keeps one table of them:
//   PortTable<WindowsPort>& Ports();
//
// Lock rules: the table's mutex is held only inside these calls, and no
// other lock is taken while it is held; a caller may hold its port's lock
// when it calls them. close removes the port first, then closes it, so the
// system can hand out its value again only once nothing can find it.
#ifndef CORVANE_FRAME_PORT_TABLE_H_
#define CORVANE_FRAME_PORT_TABLE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

template <typename Port>
class PortTable {
 public:
  // Makes the port findable under fd. A value still in the table is never
  // handed out again by the system, so fd is not present yet.
  void Add(int64_t fd, std::shared_ptr<Port> port) {
    std::lock_guard<std::mutex> guard(mutex);
    ports[fd] = std::move(port);
  }

  // The port open under fd, or null.
  std::shared_ptr<Port> Find(int64_t fd) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = ports.find(fd);
    return found == ports.end() ? nullptr : found->second;
  }

  // Takes the port out of the table and returns it, or null when fd names no
  // open port (then nothing changes: a second close finds nothing).
  std::shared_ptr<Port> Remove(int64_t fd) {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = ports.find(fd);
    if (found == ports.end()) return nullptr;
    std::shared_ptr<Port> removed = std::move(found->second);
    ports.erase(found);
    return removed;
  }

 private:
  mutable std::mutex mutex;
  std::unordered_map<int64_t, std::shared_ptr<Port>> ports;
};

#endif  // CORVANE_FRAME_PORT_TABLE_H_
