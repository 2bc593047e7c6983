/*
 * Reaches JavaScript from a bare loop callback in two steps: FunctionCall fetches the call
 * function, and MakeLoopCallback runs it with the real callback as its receiver, which in turn
 * sets that callback's own receiver.
 */
#include "frame/loop_callback.h"

napi_value FunctionCall(napi_env env) {
  napi_value own = nullptr, prototype = nullptr, call = nullptr;
  napi_valuetype type = napi_undefined;
  if (napi_create_function(env, nullptr, 0, [](napi_env, napi_callback_info) -> napi_value { return nullptr; },
                           nullptr, &own) != napi_ok ||
      napi_get_prototype(env, own, &prototype) != napi_ok ||
      napi_get_named_property(env, prototype, "call", &call) != napi_ok || napi_typeof(env, call, &type) != napi_ok) {
    throw Napi::Error::New(env);
  }
  if (type != napi_function) throw Napi::Error::New(env, "corvane: Function.prototype.call is not a function");
  return call;
}

void MakeLoopCallback(napi_env env, napi_async_context context, napi_value call, napi_value callback, size_t count,
                      const napi_value* arguments) {
  // call's receiver, then the callback's arguments.
  napi_value all[4];
  napi_get_undefined(env, &all[0]);
  // With count 2, all holds undefined and the two arguments, and count + 1 passes three values.
  for (size_t i = 0; i < count && i < 3; ++i) all[i + 1] = arguments[i];
  napi_value result = nullptr;
  if (napi_make_callback(env, context, callback, call, count + 1, all, &result) != napi_ok) {
    bool pending = false;
    napi_value thrown = nullptr;
    // Taking the exception also clears it, so it is no longer pending when napi_fatal_exception
    // reports it.
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending &&
        napi_get_and_clear_last_exception(env, &thrown) == napi_ok) {
      napi_fatal_exception(env, thrown);
    }
  }
}
