// How a channel (channel.h) watches its port's fd on its loop, by the path
// the module runs on (frame/runtime.h): a libuv poll handle on Node.js
// (uv_fd_watch.cc), the loop's poll thread elsewhere (poll_thread.h). Both
// report what libuv's poll reports: the fd readable or writable (a hangup as
// both, among what is watched), or failed (an error condition, which stops
// the watch).
#ifndef CORVANE_LINUX_LOOP_FD_WATCH_H_
#define CORVANE_LINUX_LOOP_FD_WATCH_H_

#include <memory>

class LoopContext;

class FdWatch {
 public:
  enum Events : int { kReadable = 1, kWritable = 2 };

  class Owner {
   public:
    // Loop thread, inside a handle scope: ready holds Events; failed, the
    // watch has stopped.
    virtual void OnFdReady(int ready, bool failed) = 0;

   protected:
    ~Owner() = default;
  };

  // Loop thread: a watch of fd for owner, watching nothing yet. Null, with
  // code set, when the runtime or the system refuses.
  static std::unique_ptr<FdWatch> Make(LoopContext& context, int fd, Owner& owner, int& code);

  // Loop thread: the loop stops using the fd at once, and never reports
  // again.
  virtual ~FdWatch() = default;
  // Loop thread: watches for events (Events; 0 for none).
  virtual void Set(int events) = 0;
};

// The two paths' watches.
std::unique_ptr<FdWatch> MakeUvFdWatch(LoopContext& context, int fd, FdWatch::Owner& owner, int& code);
std::unique_ptr<FdWatch> MakePollThreadWatch(LoopContext& context, int fd, FdWatch::Owner& owner, int& code);

#endif  // CORVANE_LINUX_LOOP_FD_WATCH_H_
