/*
 * Picks the kind of fd watch at run time, passing the chosen maker's result and code through
 * unchanged.
 */
#include "linux/loop/fd_watch.h"

#include "frame/runtime.h"

std::unique_ptr<FdWatch> FdWatch::Make(LoopContext& context, int fd, Owner& owner, int& code) {
  // Any path other than kLibuv gets the poll thread.
  return ChosenLoopPath() == LoopPath::kLibuv ? MakeUvFdWatch(context, fd, owner, code)
                                              : MakePollThreadWatch(context, fd, owner, code);
}
