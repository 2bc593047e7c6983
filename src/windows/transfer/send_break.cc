// sendBreak(fd, milliseconds, callback): not built on this system yet; it
// refuses every call once its arguments are checked.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/refused_request.h"

Napi::Value corvane::SendBreak(const Napi::CallbackInfo& info) {
  SendBreakArguments arguments;
  if (!ReadSendBreakArguments(info, arguments)) return info.Env().Null();
  Failure failure;
  RecordFailureText(failure, "Sending a break", "not built on this system yet", 0);
  RefuseRequest(arguments.callback, "SendBreakBaton", failure, false);
  return info.Env().Undefined();
}
