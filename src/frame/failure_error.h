// The Error that reaches JavaScript for a recorded failure, shaped as Node's
// own fs and net errors are: the message for people; code, errno, syscall
// and path for programs.
#ifndef CORVANE_FRAME_FAILURE_ERROR_H_
#define CORVANE_FRAME_FAILURE_ERROR_H_

#include <napi.h>

#include <cstddef>

#include "frame/system_error.h"

// Loop thread: an Error whose message is the failure's text, with code (the
// failure's name, or else the name of its code), errno (its number), and syscall and path
// where the failure has them.
Napi::Error FailureError(Napi::Env env, const Failure& failure);

// Loop thread: the arguments of a failed request's callback, into
// arguments: (error), or (error, undefined) in read's failure shape
// (request_name.h). Returns their count.
size_t FailureArguments(napi_env env, const Failure& failure, bool withUndefined, napi_value* arguments);

#endif  // CORVANE_FRAME_FAILURE_ERROR_H_
