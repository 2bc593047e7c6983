/*
 * Takes one use of a request from its call to its callback. Begin gathers the JavaScript handles
 * that use needs and hands the request to its loop; the Fail and Refuse calls fill in failure;
 * CallBack picks the error or the success arguments by it, then lets go of the use. The free
 * functions at the end cover requests that are already over at their call.
 */
#include "frame/request.h"

#include <cstring>

#include "frame/failure_error.h"
#include "frame/loop_callback.h"
#include "frame/loop_context.h"

void Request::Begin(LoopContext& loop, napi_value function) {
  napi_env env = loop.env();
  environment = env;
  // A reused request starts without the failure of its last use.
  failure.text[0] = '\0';
  failure.code = 0;
  failure.syscall[0] = '\0';
  failure.name = nullptr;
  napi_value object = nullptr;
  if (resource) {
    napi_get_reference_value(env, resource, &object);
  } else if (napi_create_object(env, &object) != napi_ok || napi_create_reference(env, object, 1, &resource) != napi_ok) {
    throw Napi::Error::New(env);
  }
  // The names are ASCII: no UTF-8 to decode.
  napi_value resourceName = nullptr;
  if (napi_create_string_latin1(env, name->resourceName, std::strlen(name->resourceName), &resourceName) != napi_ok ||
      napi_create_reference(env, function, 1, &callback) != napi_ok ||
      napi_async_init(env, object, resourceName, &asyncContext) != napi_ok) {
    // Undoes whichever of the two steps above succeeded. The resource reference stays until
    // ReleaseJavaScript, and the loop has not been handed the request yet.
    ReleaseCall();
    throw Napi::Error::New(env);
  }
  context = loop.shared_from_this();
  loop.Adopt(this);
}

void Request::FailAs(const char* label, int code, const char* syscall) {
  RecordSystemFailure(failure, label, code, syscall);
}

// Unlike FailAs, a null syscall stays empty here: the brackets in the label are not read.
void Request::FailAsWithText(const char* label, const char* text, int code, const char* syscall) {
  RecordFailureText(failure, label, text, code, syscall);
}

size_t Request::SuccessArguments(napi_env env, napi_value* arguments) {
  return napi_get_null(env, &arguments[0]) == napi_ok ? 1 : 0;
}

void Request::CallBack(napi_value call) {
  napi_env env = environment;
  napi_value arguments[2];
  size_t count = failure.failed() ? FailureArguments(env, failure, name->withUndefined, arguments)
                                  : SuccessArguments(env, arguments);
  napi_value function = nullptr;
  // A callback that can no longer be made (a worker being terminated runs no
  // JavaScript) is dropped.
  if (count > 0 && napi_get_reference_value(env, callback, &function) == napi_ok && function) {
    MakeLoopCallback(env, asyncContext, call, function, count, arguments);
  }
  // Runs even when no callback was made, so a dropped one leaves no reference behind.
  ReleaseCall();
}

void Request::ReleaseCall() {
  if (asyncContext) {
    if (!context || context->MayDestroyAsyncContexts()) napi_async_destroy(environment, asyncContext);
    // Null marks the handle as gone, so ReleaseJavaScript can run this again after CallBack
    // without a double release.
    asyncContext = nullptr;
  }
  if (callback) {
    napi_delete_reference(environment, callback);
    callback = nullptr;
  }
}

void Request::ReleaseJavaScript() {
  ReleaseCall();
  if (resource) {
    napi_delete_reference(environment, resource);
    resource = nullptr;
  }
}

void Request::Dispose() {
  ReleaseJavaScript();
  delete this;
}

void EndAtCall(Request* request, int code) {
  if (code) request->Fail(code);
  // The failure is recorded before this, since Complete passes the request to its loop, which may
  // dispose of it.
  request->context->Complete(request);
}

void RefuseAtCall(Request* request, int code) {
  request->Refuse(code);
  request->context->Complete(request);
}

void RefuseCall(napi_env env, napi_value callback, const RequestName& name, const Failure& failure) {
  auto* request = new Request(name);
  request->Begin(LoopContext::Of(Napi::Env(env)), callback);
  // Must follow Begin, which clears the failure. The struct is copied, so the caller's may be a
  // local, but its path and name are copied as bare pointers.
  request->Record(failure);
  request->context->Complete(request);
}
