/*
 * Builds fresh plain objects from native values, to be passed to callbacks. Each key is set even
 * when its value is false, so a script can read it without testing for presence.
 */
#include "frame/call_results.h"

Napi::Object ModemStatusObject(Napi::Env env, const ModemStatus& status) {
  Napi::Object object = Napi::Object::New(env);
  // JavaScript lists these keys in insertion order, so reordering the calls is visible to scripts.
  object.Set("cts", Napi::Boolean::New(env, status.cts));
  object.Set("dsr", Napi::Boolean::New(env, status.dsr));
  object.Set("dcd", Napi::Boolean::New(env, status.dcd));
  object.Set("lowLatency", Napi::Boolean::New(env, status.lowLatency));
  object.Set("ri", Napi::Boolean::New(env, status.ri));
  return object;
}

Napi::Object BaudRateObject(Napi::Env env, double baudRate) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("baudRate", Napi::Number::New(env, baudRate));
  return object;
}
