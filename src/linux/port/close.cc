// close(fd, callback): the contract, and the order of its callback among
// those of the requests it ends, are in frame/entry_points.h. On Linux it
// takes the port out of the table at the call and ends what its queues hold
// with "Operation canceled", each request on its own loop: those of this
// thread end at the call, before close itself, and its loop calls back in
// the order requests ended (loop_context.h). The device is closed on a
// thread of its own: close(2) of a terminal can wait (a driver sends what it
// holds first), and neither an event loop nor the worker pool waits with it.
// close waits for no other thread's loop (port_record.h says how the fd's
// number stays safe meanwhile).
#include <pthread.h>

#include <cerrno>
#include <memory>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "linux/port_record.h"
#include "linux/loop/channel.h"
#include "frame/loop_context.h"

namespace {

const RequestName kClose = {"corvane:CloseBaton", "Closing connection (close)"};

class CloseRequest : public Request {
 public:
  explicit CloseRequest(std::shared_ptr<LinuxPort> port) : Request(kClose), port(std::move(port)) {}

  static void* ThreadMain(void* arg) {
    auto* request = static_cast<CloseRequest*>(arg);
    if (int code = request->port->CloseDevice()) request->Fail(code);
    request->port.reset();
    request->context->Complete(request);
    return nullptr;
  }

 private:
  std::shared_ptr<LinuxPort> port;
};

// Loop thread: no request starts on the port any more; those its queue
// holds end, the line request in progress is woken to end, and this loop's
// channel lets go of the fd now. Other loops' channels leave when their
// loops run.
void StopTransfers(LinuxPort& port, LoopContext& context) {
  Channel* own = nullptr;
  {
    std::lock_guard<std::mutex> guard(port.mutex);
    port.closing = true;
    const auto every = [](const QueuedRequest&) { return true; };
    port.EndWhere(Lane::kOutput, ECANCELED, every);
    port.EndWhere(Lane::kReads, ECANCELED, every);
    port.EndWhere(Lane::kLines, ECANCELED, every);
    for (Channel* channel : port.channels) {
      if (&channel->context == &context) {
        own = channel;
      } else {
        channel->context.Wake(channel);
      }
    }
    port.changed.notify_all();
  }
  if (own) own->Detach();
}

}  // namespace

Napi::Value corvane::Close(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return env.Null();
  std::shared_ptr<LinuxPort> port = RemovePortOrRefuse(Ports(), env, fd, callback, kClose);
  if (!port) return env.Undefined();

  LoopContext& context = LoopContext::Of(env);
  auto* request = new CloseRequest(port);
  request->Begin(context, callback);
  StopTransfers(*port, context);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int code = pthread_create(&thread, &attributes, CloseRequest::ThreadMain, request);
  pthread_attr_destroy(&attributes);
  // Without a thread to be had, the device is closed here.
  if (code != 0) CloseRequest::ThreadMain(request);
  return env.Undefined();
}
