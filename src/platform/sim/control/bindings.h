// Shared helpers of the control add-on: exporting a function whose C++
// failures reach JavaScript as Errors, and the argument readers.
#ifndef CORVANE_PLATFORM_SIM_CONTROL_BINDINGS_H_
#define CORVANE_PLATFORM_SIM_CONTROL_BINDINGS_H_

#include <napi.h>

#include <cstdint>
#include <string>

#include "platform/sim/harness.h"

namespace corvane::sim::control {

using Binding = Napi::Value (*)(const Napi::CallbackInfo&);

void Export(Napi::Object exports, const char* name, Binding binding);

std::string StringArg(const Napi::CallbackInfo& info, size_t index);
uint32_t Uint32Arg(const Napi::CallbackInfo& info, size_t index);
bool BoolArg(const Napi::CallbackInfo& info, size_t index);
// A handle given as a number (its value read as a signed 64-bit integer, so
// an fd works as the module's sign extension makes it) or as a BigInt,
// signed or unsigned.
uint64_t HandleArg(const Napi::CallbackInfo& info, size_t index);
// The low 32 bits as a signed integer, as the module hands it to JavaScript.
Napi::Value FdValue(Napi::Env env, uint64_t handle);

Napi::Object DcbObject(Napi::Env env, const DCB& dcb);
// Applies the fields present in the object: "flags" first, then each field
// by its Windows name.
void ApplyDcbFields(const Napi::Object& fields, DCB* dcb);
Napi::Array TimeoutsArray(Napi::Env env, const COMMTIMEOUTS& timeouts);
COMMTIMEOUTS TimeoutsFrom(const Napi::Value& value);

void RegisterMachine(Napi::Object exports);
void RegisterDevices(Napi::Object exports);
void RegisterSetup(Napi::Object exports);
void RegisterProbes(Napi::Object exports);
void RegisterCalls(Napi::Object exports);
void RegisterSetupProbes(Napi::Object exports);

}  // namespace corvane::sim::control

#endif  // CORVANE_PLATFORM_SIM_CONTROL_BINDINGS_H_
