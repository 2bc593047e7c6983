// close(fd, callback): the contract, and the order of its callback among
// those of the requests it ends, are in frame/entry_points.h. On Windows it
// takes the port out of the table and marks it closing at the call, ends
// what is queued or in flight on it, then closes its handle.
//
// close runs on a thread of its own (the transfer pattern), never on the
// host's worker pool: it waits until the requests it ended have let go of
// the handle, which takes as long as the driver needs to cancel them, or
// without end where the system cannot cancel. It waits for their threads
// only, never for JavaScript: once each has been handed to its loop, close
// is handed to its own, so the requests of its own thread that it ended
// call back before it (AwaitPortIdle).
#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "windows/transfer/transfer.h"

namespace {

constexpr TransferName kClose = {{"corvane:CloseBaton", "Closing connection (CloseHandle)"}, "Closing connection",
                                 "Closing connection (CloseHandle)"};

class CloseRequest : public Transfer {
 public:
  CloseRequest(std::shared_ptr<WindowsPort> port, int64_t fd)
      : Transfer(kClose, std::move(port), Queue::kNone), fd(fd) {}
  // A close withdrawn before its thread ran (its environment torn down)
  // still joins the threads it took over, which have been told to exit.
  ~CloseRequest() override {
    for (const LetGoOfThread& letGo : threadsToJoin) letGo();
  }

 private:
  // No request of the port starts anything from now on, and those waiting
  // for their turn end at once.
  void TakePlace() override { threadsToJoin = MarkPortClosing(); }

  // Nothing was ended: the port stays open, in the table again.
  void NotStarted() override { Ports().Add(fd, port); }

  void Run() override {
    AwaitPortIdle();
    if (!CloseHandle(port->handle)) RecordCallFailure("CloseHandle", LastSystemError());
    for (const LetGoOfThread& letGo : threadsToJoin) letGo();
    threadsToJoin.clear();
  }

  const int64_t fd;
  std::vector<LetGoOfThread> threadsToJoin;
};

}  // namespace

Napi::Value corvane::Close(const Napi::CallbackInfo& info) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  // Out of the table at once: a second close, or any later request, finds
  // nothing, even before this one has run.
  if (auto port = RemovePortOrRefuse(Ports(), info.Env(), fd, callback, kClose.request)) {
    Transfer::Start(info.Env(), std::make_unique<CloseRequest>(std::move(port), fd), callback);
  }
  return info.Env().Undefined();
}
