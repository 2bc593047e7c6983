// The twelve JavaScript functions of the module, each defined beside the
// request it starts, and those that the package's JavaScript uses inside.
#ifndef CORVANE_FRAME_ENTRY_POINTS_H_
#define CORVANE_FRAME_ENTRY_POINTS_H_

#include <napi.h>

namespace corvane {

Napi::Value Set(const Napi::CallbackInfo& info);
Napi::Value Get(const Napi::CallbackInfo& info);
Napi::Value GetBaudRate(const Napi::CallbackInfo& info);
Napi::Value Open(const Napi::CallbackInfo& info);
Napi::Value Update(const Napi::CallbackInfo& info);
// close(fd, callback), on every system: the port leaves the table at the
// call, so no request finds it any more, and close ends what its queue holds
// (frame/request_queue.h) with the system's cancel text. Order: close is
// handed to its loop only once every request it ended has been handed to
// its own, so those made on the thread calling close call back before
// close's own callback, as libuv's uv_close has it; requests made on other
// threads call back on their own threads, in no fixed order with it. close
// never waits for another thread's JavaScript, only for the module's own
// threads to let go of the device.
Napi::Value Close(const Napi::CallbackInfo& info);
Napi::Value Flush(const Napi::CallbackInfo& info);
Napi::Value Drain(const Napi::CallbackInfo& info);
Napi::Value Write(const Napi::CallbackInfo& info);
Napi::Value Read(const Napi::CallbackInfo& info);
Napi::Value List(const Napi::CallbackInfo& info);
Napi::Value SendBreak(const Napi::CallbackInfo& info);

// Used by the package's own JavaScript, after the twelve (events/watch_devices.cc).
Napi::Value WatchDevices(const Napi::CallbackInfo& info);

}  // namespace corvane

#endif  // CORVANE_FRAME_ENTRY_POINTS_H_
