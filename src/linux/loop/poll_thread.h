// The Node-API path's watcher of fds (frame/runtime.h): Node-API has no way
// to watch a descriptor, so each loop context that transfers on Linux gets a
// thread of the module's own that waits in epoll for the fds that its
// channels watch, and wakes the loop (LoopContext::Wake) when one is ready;
// the loop thread then serves the channel as a libuv poll callback would.
// The thread moves no bytes: reads go into Buffers that only the loop thread
// may look up.
//
// Each watch is one-shot: a ready fd is reported once and is watched again
// only once its channel has served it, so the thread never spins while the
// loop is busy, and its list of ready fds holds at most one entry per watch.
// An fd is known to the thread by its watch's token, never by a pointer, so
// a report that comes for a watch that has gone meanwhile finds nothing.
#ifndef CORVANE_LINUX_LOOP_POLL_THREAD_H_
#define CORVANE_LINUX_LOOP_POLL_THREAD_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frame/loop_context.h"

class PollThread : public LoopClient {
 public:
  // What a ready fd is reported to, on the loop thread.
  class Watcher {
   public:
    // Loop thread, inside a handle scope: events are epoll's.
    virtual void OnReady(uint32_t events) = 0;

   protected:
    ~Watcher() = default;
    bool armed() const { return armedNow; }

   private:
    friend class PollThread;
    uint64_t token = 0;
    // Watched for an event not yet reported.
    bool armedNow = false;
  };

  // Loop thread: the context's poll thread, started at its first use. Null,
  // with code set, when the system refuses a descriptor or a thread.
  static std::shared_ptr<PollThread> Of(LoopContext& context, int& code);

  // Loop thread: fd joins the set for watcher, watched for nothing yet (a
  // hangup or an error condition may still be reported once). Returns 0 or
  // epoll_ctl's error code (EPERM: an fd that epoll cannot watch).
  int Add(Watcher& watcher, int fd);
  // Loop thread: watches fd for events (EPOLLIN, EPOLLOUT) until it is
  // reported once; 0 stops watching.
  void Watch(Watcher& watcher, int fd, uint32_t events);
  // Loop thread: the watcher is no longer reported to, and fd leaves the set.
  void Forget(Watcher& watcher, int fd);

  // Loop thread, woken: reports what is ready.
  void OnWake() override;
  // Loop thread, at the teardown of the environment: ends the thread.
  void Detach() override;

  ~PollThread() override;

 private:
  explicit PollThread(LoopContext& context) : context(context) {}
  bool Start(int& code);
  void Run();

  struct Ready {
    uint64_t token;
    uint32_t events;
  };

  LoopContext& context;
  int epoll = -1;
  // Written at the teardown: the thread returns.
  int stop = -1;
  std::thread thread;
  // The loop thread's.
  std::unordered_map<uint64_t, Watcher*> watchers;
  uint64_t lastToken = 0;
  // Under mutex: what the thread has seen ready since the loop last looked.
  std::mutex mutex;
  std::vector<Ready> ready;
};

#endif  // CORVANE_LINUX_LOOP_POLL_THREAD_H_
