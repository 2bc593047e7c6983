#include "linux/loop/request.h"

#include "frame/failure_error.h"
#include "linux/loop/loop_context.h"

void Request::Begin(LoopContext& loop, const Napi::Function& function) {
  // A reused request starts without the failure of its last use.
  failure.text[0] = '\0';
  failure.code = 0;
  failure.syscall[0] = '\0';
  callback = Napi::Persistent(function);
  napi_env env = function.Env();
  napi_value resourceName = nullptr;
  if (napi_create_string_utf8(env, name->resourceName, NAPI_AUTO_LENGTH, &resourceName) != napi_ok ||
      napi_async_init(env, nullptr, resourceName, &asyncContext) != napi_ok) {
    throw Napi::Error::New(env);
  }
  context = loop.shared_from_this();
  loop.Adopt(this);
}

void Request::FailAs(const char* label, int code, const char* syscall) {
  RecordSystemFailure(failure, label, code, syscall);
}

void Request::FailWithText(const char* text, int code) { RecordFailureText(failure, name->label, text, code); }

size_t Request::SuccessArguments(Napi::Env env, napi_value* arguments) {
  arguments[0] = env.Null();
  return 1;
}

void Request::CallBack(napi_env rawEnv) {
  Napi::Env env(rawEnv);
  Napi::HandleScope scope(env);
  napi_value arguments[2];
  size_t count = 0;
  if (failure.failed()) {
    arguments[count++] = FailureError(env, failure).Value();
    if (name->withUndefined) arguments[count++] = env.Undefined();
  } else {
    count = SuccessArguments(env, arguments);
  }
  // Inside a host callback scope, so that promises settled by the callback
  // continue when it returns; the receiver stays undefined.
  Napi::CallbackScope callbackScope(env, asyncContext);
  try {
    callback.Call(env.Undefined(), count, arguments);
  } catch (const Napi::Error& thrown) {
    // No JavaScript frame is below a loop callback to take it.
    napi_fatal_exception(env, thrown.Value());
  }
}

void Request::ReleaseJavaScript() {
  if (asyncContext) {
    napi_async_destroy(callback.Env(), asyncContext);
    asyncContext = nullptr;
  }
  callback.Reset();
}
