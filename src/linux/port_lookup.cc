/*
 * Turns a port number into its record or, when the table has none, into a request that exists only
 * to carry the refusal to the callback.
 */
#include "linux/port_lookup.h"

#include <cerrno>

#include "linux/loop/loop_context.h"

namespace {

std::shared_ptr<LinuxPort> Refuse(Napi::Env env, napi_value callback, const RequestName& name) {
  auto* request = new Request(name);
  request->Begin(LoopContext::Of(env), callback);
  // Begin comes first: it is handed the loop's context, and EndAtCall completes the request
  // through request->context.
  EndAtCall(request, EBADF);
  return nullptr;
}

}  // namespace

std::shared_ptr<LinuxPort> FindPortOrRefuse(Napi::Env env, int64_t fd, napi_value callback,
                                            const RequestName& name) {
  if (std::shared_ptr<LinuxPort> port = Ports().Find(fd)) return port;
  return Refuse(env, callback, name);
}

std::shared_ptr<LinuxPort> RemovePortOrRefuse(Napi::Env env, int64_t fd, napi_value callback,
                                              const RequestName& name) {
  if (std::shared_ptr<LinuxPort> port = Ports().Remove(fd)) return port;
  return Refuse(env, callback, name);
}

void EndAtCall(Request* request, int code) {
  // With code 0 Fail is skipped, so the request completes without an error.
  if (code) request->Fail(code);
  request->context->Complete(request);
}
