// The callback of a request that calls back later from a libuv callback on
// its loop thread, outside any JavaScript: the loop context makes every
// request's callback here (loop_context.h). (open and list, on the worker
// pool, call back through Napi::AsyncWorker, baton.h.)
#ifndef CORVANE_FRAME_LOOP_CALLBACK_H_
#define CORVANE_FRAME_LOOP_CALLBACK_H_

#include <napi.h>

#include <cstddef>

// Loop thread: Function.prototype.call, found through a function of the
// module's own, not through the global Function, which a program may
// replace. Throws Napi::Error when the environment refuses.
napi_value FunctionCall(napi_env env);

// Loop thread, inside a handle scope: calls callback with the arguments
// (at most three) and the receiver undefined, in the request's async
// context, so that promises settled by the callback continue when it
// returns. napi_make_callback takes only an object as the receiver, so it
// calls call (FunctionCall) on the callback. What the callback throws is
// reported as uncaught, as the host does for its own callbacks: no
// JavaScript frame is below a loop callback to take it.
void MakeLoopCallback(napi_env env, napi_async_context context, napi_value call, napi_value callback, size_t count,
                      const napi_value* arguments);

// Loop thread: the handle scope of a libuv callback that calls into
// JavaScript, opened and closed with Node-API's own calls so that it throws
// nothing: no C++ exception may leave a libuv callback. Where the
// environment refuses it (it is being torn down) the calls made inside fail,
// and their callbacks are dropped.
class LoopScope {
 public:
  explicit LoopScope(napi_env env) : env(env) {
    if (napi_open_handle_scope(env, &scope) != napi_ok) scope = nullptr;
  }
  ~LoopScope() {
    if (scope) napi_close_handle_scope(env, scope);
  }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

 private:
  napi_env env;
  napi_handle_scope scope = nullptr;
};

#endif  // CORVANE_FRAME_LOOP_CALLBACK_H_
