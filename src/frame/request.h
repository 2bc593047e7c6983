// The base of every request on an open port, on every system: it calls back
// on the event loop of the thread that made it, through that loop's
// LoopContext, once, with the one failure-and-callback path (CallBack). Only
// open and list, which act on no open port, run on the host's worker pool
// instead (baton.h).
//
// Life of a request: made on its loop thread at the call (Begin), then owned
// by exactly one place at a time: its port's queue, a thread of the module
// that serves it, or its loop's list of ended requests (Complete), which
// calls it back once, on its loop thread, and disposes of it.
//
// Each use is one async resource, named after the request's kind: its
// callback runs in the async context and with the resource object that the
// init hooks saw at the call. A request that its loop keeps for reuse keeps
// its resource object for the next use, as Node.js does with the resources
// it reuses; a new async context is made each time.
#ifndef CORVANE_FRAME_REQUEST_H_
#define CORVANE_FRAME_REQUEST_H_

#include <napi.h>

#include <memory>

#include "frame/request_name.h"
#include "frame/system_error.h"

class LoopContext;

class Request {
 public:
  explicit Request(const RequestName& name) : name(&name) {}
  virtual ~Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Loop thread: ties the request to the calling environment's loop and to
  // its callback; from here on it keeps that loop alive until it calls back.
  void Begin(LoopContext& context, napi_value callback);
  void Begin(LoopContext& context, const Napi::Function& callback) { Begin(context, napi_value(callback)); }

  // Records "<label>: <text for code>"; the call is the label's (syscall
  // names it where it is another, such as pthread_create).
  void Fail(int code, const char* syscall = nullptr) { FailAs(name->label, code, syscall); }
  void FailAs(const char* label, int code, const char* syscall = nullptr);
  // Records "<label>: <text>" with the code a program sees for it.
  // Records the refusal "<label>: <text for code>" of a request that made no
  // system call.
  void Refuse(int code) { RecordRefusal(failure, name->label, code); }
  void FailWithText(const char* text, int code) { FailAsWithText(name->label, text, code); }
  void FailAsWithText(const char* label, const char* text, int code, const char* syscall = nullptr);
  bool failed() const { return failure.failed(); }
  void Record(const Failure& recorded) { failure = recorded; }

  // Loop thread, from the loop context, just before the callback: false when
  // the request has gone back to its queue instead (a read that reads on
  // after a flush); it is then neither called back nor disposed of.
  virtual bool CallsBackNow() { return true; }
  // Loop thread, from the loop context, inside a handle scope: the one
  // callback, made through call (Function.prototype.call, LoopContext); then
  // the request lets go of the callback and the async context (ReleaseCall).
  // Throws nothing: a callback that the environment can no longer make is
  // dropped.
  void CallBack(napi_value call);
  // Loop thread: lets go of all the JavaScript the request holds, the
  // resource object too (at the teardown of its environment, or before the
  // request is freed).
  void ReleaseJavaScript();
  // Where an ended request goes: freed, or kept for reuse by its loop. Off
  // the loop thread only once its JavaScript is released.
  virtual void Dispose();
  // Loop thread, at the teardown of its environment, its JavaScript already
  // released: a request that waits in a port's queue leaves it and is
  // disposed of; one that a thread of its own runs is stopped (its thread
  // disposes of it). Others are in their loop's list of ended requests.
  virtual void Abandon() {}

  std::shared_ptr<LoopContext> context;
  // The loop context's lists: its requests not yet called back, and its
  // ended ones in the order they ended.
  Request* previousOutstanding = nullptr;
  Request* nextOutstanding = nullptr;
  Request* nextEnded = nullptr;

 protected:
  // The callback's arguments after success: (null) unless a request says
  // otherwise. Returns their count, 0 when the environment refuses them.
  // Throws nothing.
  virtual size_t SuccessArguments(napi_env env, napi_value* arguments);
  // Loop thread: lets go of what one use holds: the callback, the async
  // context, and what a request adds (a read's Buffer).
  virtual void ReleaseCall();

  const RequestName* name;
  Failure failure;
  napi_env environment = nullptr;

 private:
  napi_ref callback = nullptr;
  napi_ref resource = nullptr;
  napi_async_context asyncContext = nullptr;
};

// Loop thread: ends a request at its call, failed with code unless it is 0;
// its callback comes later, on this loop.
void EndAtCall(Request* request, int code = 0);
// Loop thread: the same for a request refused before any system call.
void RefuseAtCall(Request* request, int code);
// Loop thread: a request refused at its call with the failure given (an fd
// that names no open port, no memory for a copy): it calls back later, on
// this loop, under the name's resource and in the name's failure shape.
void RefuseCall(napi_env env, napi_value callback, const RequestName& name, const Failure& failure);

#endif  // CORVANE_FRAME_REQUEST_H_
