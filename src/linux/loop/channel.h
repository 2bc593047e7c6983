// One event loop's access to one port: a watch of the port's fd on the loop
// (fd_watch.h: a libuv poll handle on Node.js, the loop's poll thread under
// Bun and Deno), through which the loop moves the bytes of its own transfers
// when their turn comes.
//
// The port's queues are the process's (port_record.h); a channel serves the
// head of each queue while that head is a transfer of its loop: it writes
// while the kernel takes bytes, and reads once each time the poll reports
// input (never at the call, never twice in one poll turn). When the head
// passes to a transfer of another loop, that loop's channel is woken.
//
// A channel is made by the first transfer of a loop on the port and lives
// until the port is closed or the environment is torn down; all its state is
// its loop thread's, apart from its place in the port's list and `woken`.
// It goes at once when it detaches: nothing reaches it after it has left
// its port and its loop.
#ifndef CORVANE_LINUX_LOOP_CHANNEL_H_
#define CORVANE_LINUX_LOOP_CHANNEL_H_

#include <atomic>
#include <memory>

#include "frame/loop_context.h"
#include "linux/loop/fd_watch.h"

class LinuxPort;

class Channel : public LoopClient, public FdWatch::Owner {
 public:
  // Loop thread, port mutex held, port not closing: the loop's channel for
  // the port, made at the first use. Null, with code set, when the watch is
  // refused.
  static Channel* Of(LoopContext& context, const std::shared_ptr<LinuxPort>& port, int& code);

  // Loop thread, port mutex held: watches the fd for what the heads of the
  // port's queues that are this loop's wait for.
  void UpdateWatch();
  // Loop thread: serves this loop's heads; ready is what the watch reported
  // (FdWatch::Events; 0 when the channel was woken). A closing port makes
  // it detach.
  void Serve(int ready, bool failed = false);
  // Loop thread: stops using the fd, leaves the port and the loop, and goes.
  void Detach() override;
  // Loop thread, woken by a request of another loop: serves this loop's heads.
  void OnWake() override { Serve(0); }
  // Loop thread: the watch reports; the loop then calls back what ended.
  void OnFdReady(int ready, bool failed) override;

  LoopContext& context;

 private:
  Channel(LoopContext& context, std::shared_ptr<LinuxPort> port);

  const std::shared_ptr<LinuxPort> port;
  std::unique_ptr<FdWatch> watch;
  int watching = 0;
  // Between two reads the fd stays watched for input, so that a stream of
  // reads does not arm the poll each time; the first input that finds no
  // read of this loop waiting stops it.
  bool keepReadable = false;
};

#endif  // CORVANE_LINUX_LOOP_CHANNEL_H_
