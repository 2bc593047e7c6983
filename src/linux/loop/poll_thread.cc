#include "linux/loop/poll_thread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "linux/loop/fd_watch.h"

namespace {

// The stop descriptor's token; watches count up from 1.
constexpr uint64_t kStopToken = 0;

// The poll thread of each context that has one, for Of. Loop threads only,
// each for its own context; the lock is for the list itself.
std::mutex registryMutex;
std::vector<std::pair<LoopContext*, std::shared_ptr<PollThread>>>& Registry() {
  // Never destroyed: a worker may tear its context down at exit.
  static auto* registry = new std::vector<std::pair<LoopContext*, std::shared_ptr<PollThread>>>();
  return *registry;
}

}  // namespace

std::shared_ptr<PollThread> PollThread::Of(LoopContext& context, int& code) {
  std::lock_guard<std::mutex> guard(registryMutex);
  for (auto& entry : Registry()) {
    if (entry.first == &context) return entry.second;
  }
  std::shared_ptr<PollThread> made(new PollThread(context));
  if (!made->Start(code)) return nullptr;
  Registry().emplace_back(&context, made);
  context.AddClient(made.get());
  return made;
}

bool PollThread::Start(int& code) {
  epoll = epoll_create1(EPOLL_CLOEXEC);
  stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.u64 = kStopToken;
  if (epoll < 0 || stop < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, stop, &event) != 0) {
    code = errno;
    return false;
  }
  // The thread takes no signal meant for the process (the runtime's own).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread = std::thread(&PollThread::Run, this);
  } catch (const std::system_error& error) {
    code = error.code().value();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread.joinable();
}

PollThread::~PollThread() {
  if (epoll >= 0) close(epoll);
  if (stop >= 0) close(stop);
}

void PollThread::Run() {
  epoll_event events[64];
  for (;;) {
    int count = epoll_wait(epoll, events, 64, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bool stopping = false;
    bool any = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == kStopToken) {
          stopping = true;
        } else {
          ready.push_back({events[i].data.u64, events[i].events});
          any = true;
        }
      }
    }
    if (stopping) return;
    // Nothing once the environment is gone.
    if (any) context.Wake(this);
  }
}

int PollThread::Add(Watcher& watcher, int fd) {
  if (!thread.joinable()) return EBADF;
  epoll_event event = {};
  event.events = EPOLLONESHOT;
  event.data.u64 = ++lastToken;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) return errno;
  watcher.token = lastToken;
  watchers[watcher.token] = &watcher;
  return 0;
}

void PollThread::Watch(Watcher& watcher, int fd, uint32_t events) {
  // A watch that was reported is off already.
  if (!events && !watcher.armedNow) return;
  epoll_event event = {};
  event.events = events | EPOLLONESHOT;
  event.data.u64 = watcher.token;
  // Fails only for an fd that has left the set with its file (the port's
  // number parked by close), which nothing will report any more.
  if (thread.joinable()) epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event);
  watcher.armedNow = events != 0;
}

void PollThread::Forget(Watcher& watcher, int fd) {
  // The fd may be parked or closed already: the set has let go of it then.
  if (watcher.token && thread.joinable()) epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
  watchers.erase(watcher.token);
  watcher.token = 0;
  watcher.armedNow = false;
}

void PollThread::OnWake() {
  std::vector<Ready> taken;
  {
    std::lock_guard<std::mutex> guard(mutex);
    taken.swap(ready);
  }
  for (const Ready& entry : taken) {
    // A watcher that a callback before it made go is not found.
    auto found = watchers.find(entry.token);
    if (found == watchers.end()) continue;
    found->second->armedNow = false;
    found->second->OnReady(entry.events);
  }
}

void PollThread::Detach() {
  if (thread.joinable()) {
    uint64_t one = 1;
    while (write(stop, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread.join();
  }
  watchers.clear();
  context.RemoveClient(this);
  std::lock_guard<std::mutex> guard(registryMutex);
  auto& registry = Registry();
  // The channels that still hold it let go of it as they detach.
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [this](const auto& entry) { return entry.second.get() == this; }),
                 registry.end());
}

namespace {

// The Node-API path's watch (fd_watch.h), reporting what libuv's poll would.
class PollThreadWatch final : public FdWatch, public PollThread::Watcher {
 public:
  PollThreadWatch(std::shared_ptr<PollThread> thread, int fd, Owner& owner)
      : thread(std::move(thread)), fd(fd), owner(owner) {}

  ~PollThreadWatch() override {
    if (destroyed) *destroyed = true;
    thread->Forget(*this, fd);
  }

  void Set(int events) override {
    watched = (events & kReadable ? uint32_t{EPOLLIN} : 0) | (events & kWritable ? uint32_t{EPOLLOUT} : 0);
    thread->Watch(*this, fd, watched);
  }

  void OnReady(uint32_t events) override {
    // What was reported while nothing was watched (a hangup) is not.
    if (!watched) return;
    // As libuv's poll: only what is watched, a lone hangup or error as what
    // is watched, and an error condition as a failure, which stops.
    events &= watched | EPOLLERR | EPOLLHUP;
    if (events == EPOLLERR || events == EPOLLHUP) events |= watched;
    bool failed = events & EPOLLERR;
    if (failed) watched = 0;
    // The owner may let the watch go inside the call.
    bool gone = false;
    destroyed = &gone;
    owner.OnFdReady(failed ? 0 : (events & EPOLLIN ? kReadable : 0) | (events & EPOLLOUT ? kWritable : 0), failed);
    if (gone) return;
    destroyed = nullptr;
    // Served: what is still watched is watched again, as a poll handle
    // stays started.
    if (watched && !armed()) thread->Watch(*this, fd, watched);
  }

  const std::shared_ptr<PollThread> thread;
  const int fd;
  Owner& owner;
  uint32_t watched = 0;
  bool* destroyed = nullptr;
};

}  // namespace

std::unique_ptr<FdWatch> MakePollThreadWatch(LoopContext& context, int fd, FdWatch::Owner& owner, int& code) {
  std::shared_ptr<PollThread> thread = PollThread::Of(context, code);
  if (!thread) return nullptr;
  std::unique_ptr<PollThreadWatch> watch(new PollThreadWatch(thread, fd, owner));
  if ((code = thread->Add(*watch, fd)) != 0) return nullptr;
  return watch;
}
