// The Error that reaches JavaScript for a recorded failure, shaped as Node's
// own fs and net errors are: the message for people; code, errno, syscall
// and path for programs.
#ifndef CORVANE_FRAME_FAILURE_ERROR_H_
#define CORVANE_FRAME_FAILURE_ERROR_H_

#include <napi.h>

#include <cstddef>

#include "frame/system_error.h"

// Loop thread: the arguments of a failed request's callback, into
// arguments: (error), or (error, undefined) in read's failure shape
// (request_name.h). The Error's message is the failure's text, with code
// (the failure's name, or else the name of its code), errno (its number), and syscall and path
// where the failure has them. Returns their count, or 0 when the
// environment refuses to make them (it is being torn down): the callback
// can no longer be made. Throws nothing, so that it may run in a libuv
// callback.
size_t FailureArguments(napi_env env, const Failure& failure, bool withUndefined, napi_value* arguments);

// Loop thread: the same Error for an entry that throws it or hands it on
// (the device events); throws the environment's own Error when it refuses
// to make it.
Napi::Error FailureError(Napi::Env env, const Failure& failure);

#endif  // CORVANE_FRAME_FAILURE_ERROR_H_
