// The twelve JavaScript functions of the module, each defined beside the
// request it starts.
#ifndef CORVANE_FRAME_ENTRY_POINTS_H_
#define CORVANE_FRAME_ENTRY_POINTS_H_

#include <napi.h>

namespace corvane {

Napi::Value Set(const Napi::CallbackInfo& info);
Napi::Value Get(const Napi::CallbackInfo& info);
Napi::Value GetBaudRate(const Napi::CallbackInfo& info);
Napi::Value Open(const Napi::CallbackInfo& info);
Napi::Value Update(const Napi::CallbackInfo& info);
Napi::Value Close(const Napi::CallbackInfo& info);
Napi::Value Flush(const Napi::CallbackInfo& info);
Napi::Value Drain(const Napi::CallbackInfo& info);
Napi::Value Write(const Napi::CallbackInfo& info);
Napi::Value Read(const Napi::CallbackInfo& info);
Napi::Value List(const Napi::CallbackInfo& info);
Napi::Value SendBreak(const Napi::CallbackInfo& info);

}  // namespace corvane

#endif  // CORVANE_FRAME_ENTRY_POINTS_H_
