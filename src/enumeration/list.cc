/*
 * Takes its callback as the first argument and refuses a non-function with a TypeError before
 * going further.
 */
#include "frame/arguments.h"
#include "frame/entry_points.h"

Napi::Value List(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsFunction()) return ThrowTypeError(env, "First argument must be a function");
  Napi::Error::New(env, "list is not built yet").ThrowAsJavaScriptException();
  return env.Null();
}
