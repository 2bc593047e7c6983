#include "frame/failure_error.h"

Napi::Error FailureError(Napi::Env env, const Failure& failure) {
  Napi::Error error = Napi::Error::New(env, failure.text);
  Napi::Object object = error.Value();
  object.Set("code", Napi::String::New(env, failure.name ? failure.name : SystemErrorName(failure.code)));
  object.Set("errno", Napi::Number::New(env, failure.code));
  if (failure.syscall[0]) object.Set("syscall", Napi::String::New(env, failure.syscall));
  if (failure.path) object.Set("path", Napi::String::New(env, failure.path));
  return error;
}

size_t FailureArguments(napi_env env, const Failure& failure, bool withUndefined, napi_value* arguments) {
  arguments[0] = FailureError(Napi::Env(env), failure).Value();
  if (!withUndefined) return 1;
  napi_get_undefined(env, &arguments[1]);
  return 2;
}
