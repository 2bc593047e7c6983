/*
 * Turns a recorded Failure into a JavaScript Error. NewFailureError gives null at the first
 * refused step, which FailureArguments reports as a count of 0 and FailureError as a C++ throw.
 */
#include "frame/failure_error.h"

namespace {

bool SetText(napi_env env, napi_value object, const char* key, const char* text) {
  napi_value value = nullptr;
  return napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value) == napi_ok &&
         napi_set_named_property(env, object, key, value) == napi_ok;
}

napi_value NewFailureError(napi_env env, const Failure& failure) {
  napi_value message = nullptr, error = nullptr, number = nullptr;
  if (napi_create_string_utf8(env, failure.text, NAPI_AUTO_LENGTH, &message) != napi_ok ||
      napi_create_error(env, nullptr, message, &error) != napi_ok ||
      !SetText(env, error, "code", failure.name ? failure.name : SystemErrorName(failure.code)) ||
      napi_create_int32(env, failure.code, &number) != napi_ok ||
      napi_set_named_property(env, error, "errno", number) != napi_ok) {
    return nullptr;
  }
  // An empty syscall counts as none, but path is tested as a pointer, so an empty path string
  // would still be set.
  if (failure.syscall[0] && !SetText(env, error, "syscall", failure.syscall)) return nullptr;
  if (failure.path && !SetText(env, error, "path", failure.path)) return nullptr;
  return error;
}

}  // namespace

// Go by the count alone: a return of 0 can leave the error in the first slot when making undefined
// fails.
size_t FailureArguments(napi_env env, const Failure& failure, bool withUndefined, napi_value* arguments) {
  arguments[0] = NewFailureError(env, failure);
  if (!arguments[0]) return 0;
  if (!withUndefined) return 1;
  return napi_get_undefined(env, &arguments[1]) == napi_ok ? 2 : 0;
}

Napi::Error FailureError(Napi::Env env, const Failure& failure) {
  napi_value error = NewFailureError(env, failure);
  // Napi::Error::New(env) picks up the pending exception or the last Node-API error.
  if (!error) throw Napi::Error::New(env);
  return Napi::Error(env, error);
}
