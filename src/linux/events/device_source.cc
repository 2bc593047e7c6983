// Linux's device events: the kernel's uevents of the tty subsystem on a
// NETLINK_KOBJECT_UEVENT socket (no libudev: the kernel's own messages, as
// udev itself reads them), and inotify on the folders that JavaScript names
// (/dev/serial/by-id and by-path, the folder of a path waited for). One
// thread of the source's own waits in poll on both and on an eventfd that
// Stop writes.
#include "frame/events/device_source.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "linux/events/uevent.h"

namespace {

// What an entry of a watched folder tells: made, removed, renamed into or
// out of it; and the folder's own end.
constexpr uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The kernel's multicast group of uevents (udev's own is 2).
constexpr uint32_t kKernelGroup = 1;

class LinuxDeviceSource : public DeviceSource {
 public:
  explicit LinuxDeviceSource(EventSink& sink) : sink_(sink) {}

  ~LinuxDeviceSource() override {
    Stop();
    for (int fd : {netlink_, inotify_, wake_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Start(Failure& failure) {
    netlink_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (netlink_ < 0) return Failed(failure, "Watching devices (socket)");
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (bind(netlink_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return Failed(failure, "Watching devices (bind)");
    }
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0) return Failed(failure, "Watching devices (inotify_init1)");
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return Failed(failure, "Watching devices (eventfd)");
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& error) {
      RecordSystemFailure(failure, "Watching devices (pthread_create)", error.code().value());
      return false;
    }
    return true;
  }

  bool WatchesFolders() const override { return true; }

  bool WatchFolder(const std::string& folder, Failure& failure) override {
    // Held from the watch's start, so that no event of it finds it unknown.
    std::lock_guard<std::mutex> lock(mutex_);
    int watch = inotify_add_watch(inotify_, folder.c_str(), kFolderMask);
    if (watch < 0) return Failed(failure, "Watching a folder (inotify_add_watch)");
    // Two paths of one folder share its watch, which lasts until the last
    // of them is unwatched; the first names it.
    ++folders_.emplace(watch, WatchedFolder{folder, 0}).first->second.users;
    return true;
  }

  void UnwatchFolder(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->second.folder != folder) continue;
      if (--it->second.users == 0) {
        inotify_rm_watch(inotify_, it->first);
        folders_.erase(it);
      }
      return;
    }
  }

  void Stop() override {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

 private:
  bool Failed(Failure& failure, const char* label) {
    RecordSystemFailure(failure, label, errno);
    return false;
  }

  void Run() {
    pollfd fds[] = {{wake_, POLLIN, 0}, {netlink_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        Report("Watching devices (poll)");
        return;
      }
      if (fds[0].revents) return;
      if (fds[1].revents && !ReadUevents()) return;
      if (fds[2].revents && !ReadFolderEvents()) return;
    }
  }

  // Delivers the failure of the call that has just failed; the thread then
  // ends.
  void Report(const char* label) {
    int code = errno;
    auto change = std::make_unique<DeviceChange>();
    change->kind = DeviceChange::Kind::kFailed;
    RecordSystemFailure(change->failure, label, code);
    sink_.Deliver(std::move(change));
  }

  // False once the sink no longer takes changes, or the socket failed.
  bool ReadUevents() {
    for (;;) {
      char message[8192];
      sockaddr_nl sender = {};
      iovec part = {message, sizeof message};
      msghdr header = {};
      header.msg_name = &sender;
      header.msg_namelen = sizeof sender;
      header.msg_iov = &part;
      header.msg_iovlen = 1;
      ssize_t length = recvmsg(netlink_, &header, 0);
      if (length < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        // The socket's buffer ran over: uevents were lost.
        if (errno == ENOBUFS) {
          if (!Deliver(DeviceChange::Kind::kOverflow)) return false;
          continue;
        }
        Report("Watching devices (recvmsg)");
        return false;
      }
      // Only the kernel speaks for the devices: a process of the machine
      // may send to the group too.
      if (sender.nl_pid != 0 || (header.msg_flags & MSG_TRUNC)) continue;
      Uevent uevent;
      if (!ParseUevent(message, static_cast<size_t>(length), uevent) || uevent.subsystem != "tty") continue;
      if (uevent.action != "add" && uevent.action != "remove") continue;
      auto change = std::make_unique<DeviceChange>();
      change->kind = DeviceChange::Kind::kTty;
      change->action = uevent.action;
      change->name = uevent.devname.empty() ? uevent.devpath.substr(uevent.devpath.rfind('/') + 1) : uevent.devname;
      if (!sink_.Deliver(std::move(change))) return false;
    }
  }

  bool ReadFolderEvents() {
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + 256)];
    for (;;) {
      ssize_t length = read(inotify_, events, sizeof events);
      if (length < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        Report("Watching a folder (read)");
        return false;
      }
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (!DeliverFolderEvent(*event)) return false;
      }
    }
  }

  bool DeliverFolderEvent(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) return Deliver(DeviceChange::Kind::kOverflow);
    // IN_IGNORED follows: the folder's end is told once.
    if (event.mask & IN_DELETE_SELF) return true;
    auto change = std::make_unique<DeviceChange>();
    change->kind = DeviceChange::Kind::kFolder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto folder = folders_.find(event.wd);
      if (folder == folders_.end()) return true;  // unwatched meanwhile
      change->folder = folder->second.folder;
      // The watch is gone with the folder (IN_IGNORED follows its end, and
      // an unwatch).
      if (event.mask & IN_IGNORED) folders_.erase(folder);
    }
    if (event.mask & (IN_MOVE_SELF | IN_IGNORED)) {
      change->action = "gone";
    } else {
      change->action = event.mask & (IN_CREATE | IN_MOVED_TO) ? "add" : "remove";
      if (event.len > 0) change->name = event.name;
    }
    return sink_.Deliver(std::move(change));
  }

  bool Deliver(DeviceChange::Kind kind) {
    auto change = std::make_unique<DeviceChange>();
    change->kind = kind;
    return sink_.Deliver(std::move(change));
  }

  EventSink& sink_;
  int netlink_ = -1;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  struct WatchedFolder {
    std::string folder;
    int users;  // the WatchFolder calls not yet unwatched
  };
  std::map<int, WatchedFolder> folders_;  // inotify watch -> folder
};

}  // namespace

std::unique_ptr<DeviceSource> StartDeviceSource(EventSink& sink, Failure& failure) {
  auto source = std::make_unique<LinuxDeviceSource>(sink);
  if (!source->Start(failure)) return nullptr;
  return source;
}
