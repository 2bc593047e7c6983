// The way from a device event source to its JavaScript callback: a Node-API
// thread-safe function, so that the sources need no libuv and run under any
// runtime that implements Node-API. At most kQueuedChanges wait for the loop;
// a source that delivers more waits (on Linux the kernel then holds, and past
// its buffer drops, what comes, which the source reports as an overflow).
//
// No source thread is inside a call of the thread-safe function once Close
// has begun: each call is made under the sink's lock and never blocks in
// Node-API (a full queue is waited out under the sink's own condition), so
// that the function can be released at once, on any runtime, while a source
// thread still runs.
#ifndef CORVANE_FRAME_EVENTS_EVENT_SINK_H_
#define CORVANE_FRAME_EVENTS_EVENT_SINK_H_

#include <node_api.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "frame/events/device_change.h"

class EventSink {
 public:
  static constexpr size_t kQueuedChanges = 64;

  // Loop thread: the thread-safe function around callback, not keeping the
  // loop alive until Ref. False when Node-API refuses.
  bool Open(napi_env env, napi_value callback);

  // Any thread: hands the change to the callback, waiting while the queue is
  // full. False once the sink is closed: the change is dropped.
  bool Deliver(std::unique_ptr<DeviceChange> change);

  // Loop thread.
  void Ref();
  void Unref();
  // Ends the sink: changes still queued are dropped, and a Deliver that
  // waits, or comes later, returns false.
  void Close();

 private:
  static void CallJs(napi_env env, napi_value callback, void* context, void* data);

  napi_env env_ = nullptr;
  std::mutex mutex_;
  std::condition_variable room_;  // the loop has taken a change
  napi_threadsafe_function function_ = nullptr;  // null once closed; under mutex_ for Deliver
};

#endif  // CORVANE_FRAME_EVENTS_EVENT_SINK_H_
