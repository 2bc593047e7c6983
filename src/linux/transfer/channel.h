// The transfers of one port on one event loop: a libuv poll handle on the
// port's fd (libuv allows one per fd and loop), the reads and the writes
// waiting their turn, and an async handle through which other threads ask
// the loop to end transfers (flush, close).
//
// A channel is made by the first transfer of an environment on the port and
// lives until the port closes or the environment is torn down. All of its
// state is the loop thread's, apart from its entry in the port's list.
//
// Order: reads are served one after the other in call order, writes too;
// a read takes what has arrived, up to its count, in one system call.
//
// The first transfer in line is tried at the call: a write whose bytes the
// kernel takes at once, or a read that finds bytes waiting, is done without
// waiting for the poll, and calls back in the loop's check phase, like
// setImmediate (an idle handle keeps the loop from blocking before it).
#ifndef CORVANE_LINUX_TRANSFER_CHANNEL_H_
#define CORVANE_LINUX_TRANSFER_CHANNEL_H_

#include <napi.h>
#include <uv.h>

#include <deque>
#include <memory>

#include "linux/linux_port.h"
#include "linux/transfer/transfer.h"

class Channel {
 public:
  enum class Direction { kRead, kWrite };

  // Loop thread: queues the transfer on the port's channel for this
  // environment, making the channel if there is none. When the port is
  // closing, or no channel can be made, the transfer fails later instead.
  static void Queue(Napi::Env env, const std::shared_ptr<LinuxPort>& port, Direction direction,
                    std::unique_ptr<Transfer> transfer);

  // Any thread, with the port's mutex held: asks the channel's loop to look
  // at the port's closing flag and its write cancellations.
  void Wake() { uv_async_send(async); }

 private:
  Channel(napi_env env, uv_loop_t* loop, std::shared_ptr<LinuxPort> port);
  ~Channel() = default;

  // Makes the handles; false (with code set) when libuv refuses.
  bool Init(int& code);
  void Add(Direction direction, std::unique_ptr<Transfer> transfer);
  void ServeWrites();
  void ServeReads();
  // Tries the first transfer of a queue that has just got it; done at once,
  // it moves to the finished ones, called back in the check phase.
  void TryAtCall(Direction direction);
  // Calls back the transfers that finished at their call, in order.
  void CallBackFinished();
  // Ends every transfer still queued in a queue with code.
  void EndAll(std::deque<std::unique_ptr<Transfer>>& queue, int code);
  // Watches the fd for what the queues wait for; see the .cc for input.
  void UpdateEvents(bool keepReadable = true);
  // Stops using the fd, leaves the port's list and closes the handles; the
  // channel frees itself once both are closed.
  void Detach();

  static void OnPoll(uv_poll_t* handle, int status, int events);
  static void OnWake(uv_async_t* handle);
  static void OnCheck(uv_check_t* handle);
  static void OnHandleClosed(uv_handle_t* handle);
  static void OnTeardown(napi_async_cleanup_hook_handle hook, void* channel);

  const napi_env env;
  uv_loop_t* const loop;
  const std::shared_ptr<LinuxPort> port;
  uv_poll_t* poll = nullptr;
  uv_async_t* async = nullptr;
  uv_check_t* check = nullptr;
  uv_idle_t* idle = nullptr;
  int openHandles = 0;
  int events = 0;
  // False from a read that found nothing until the poll reports input.
  bool mayHaveInput = true;
  bool detached = false;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  std::deque<std::unique_ptr<Transfer>> reads;
  std::deque<std::unique_ptr<Transfer>> writes;
  struct Finished {
    Direction direction;
    std::unique_ptr<Transfer> transfer;
  };
  std::deque<Finished> finished;
};

#endif  // CORVANE_LINUX_TRANSFER_CHANNEL_H_
