// The libuv path's watch: a poll handle on the fd (libuv allows one per fd
// and loop), not referenced: the loop is kept alive by the requests of its
// context, not by the poll. The handle is its own allocation, freed when
// libuv has closed it, so that the watch (and its channel) may go at once.
#include <uv.h>

#include "frame/loop_context.h"
#include "linux/loop/fd_watch.h"

namespace {

class UvFdWatch final : public FdWatch {
 public:
  explicit UvFdWatch(Owner& owner) : owner(owner) {}

  bool Init(uv_loop_t* loop, int fd, int& code) {
    if (int status = uv_poll_init(loop, poll, fd)) {
      code = -status;
      delete poll;
      poll = nullptr;
      return false;
    }
    poll->data = this;
    uv_unref(reinterpret_cast<uv_handle_t*>(poll));
    return true;
  }

  ~UvFdWatch() override {
    if (!poll) return;
    // uv_close stops the poll at once.
    poll->data = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(poll),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_poll_t*>(handle); });
  }

  void Set(int events) override {
    int wanted = (events & kReadable ? UV_READABLE : 0) | (events & kWritable ? UV_WRITABLE : 0);
    if (wanted) {
      uv_poll_start(poll, wanted, OnPoll);
    } else {
      uv_poll_stop(poll);
    }
  }

 private:
  static void OnPoll(uv_poll_t* handle, int status, int events) {
    auto* watch = static_cast<UvFdWatch*>(handle->data);
    // libuv says EBADF for any error condition, and has stopped the handle.
    // The owner may let go of the watch inside the call.
    if (status < 0) return watch->owner.OnFdReady(0, true);
    watch->owner.OnFdReady((events & UV_READABLE ? kReadable : 0) | (events & UV_WRITABLE ? kWritable : 0), false);
  }

  Owner& owner;
  uv_poll_t* poll = new uv_poll_t;
};

}  // namespace

std::unique_ptr<FdWatch> MakeUvFdWatch(LoopContext& context, int fd, FdWatch::Owner& owner, int& code) {
  std::unique_ptr<UvFdWatch> watch(new UvFdWatch(owner));
  if (!watch->Init(context.loop(), fd, code)) return nullptr;
  return watch;
}
