// The callback of a request that calls back later from a libuv callback on
// its loop thread, outside any JavaScript: Linux's loop context and the
// Windows transfers make theirs here. (The worker pool's requests call back
// through Napi::AsyncWorker, baton.h.)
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

#endif  // CORVANE_FRAME_LOOP_CALLBACK_H_
