#include "frame/events/event_sink.h"

#include <napi.h>

#include <chrono>

#include "frame/failure_error.h"

namespace {

const char* KindName(DeviceChange::Kind kind) {
  switch (kind) {
    case DeviceChange::Kind::kTty: return "tty";
    case DeviceChange::Kind::kFolder: return "folder";
    case DeviceChange::Kind::kInterface: return "interface";
    case DeviceChange::Kind::kOverflow: return "overflow";
    case DeviceChange::Kind::kFailed: return "failed";
  }
  return "overflow";
}

// { type, action, name, folder } or, for a failed source, { type, error }.
Napi::Object ChangeObject(Napi::Env env, const DeviceChange& change) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("type", Napi::String::New(env, KindName(change.kind)));
  if (change.kind == DeviceChange::Kind::kFailed) {
    object.Set("error", FailureError(env, change.failure).Value());
    return object;
  }
  if (!change.action.empty()) object.Set("action", Napi::String::New(env, change.action));
  if (!change.name.empty()) object.Set("name", Napi::String::New(env, change.name));
  if (!change.folder.empty()) object.Set("folder", Napi::String::New(env, change.folder));
  return object;
}

}  // namespace

bool EventSink::Open(napi_env env, napi_value callback) {
  napi_value name;
  if (napi_create_string_utf8(env, "corvane:DeviceEvents", NAPI_AUTO_LENGTH, &name) != napi_ok) return false;
  if (napi_create_threadsafe_function(env, callback, nullptr, name, kQueuedChanges, 1, nullptr, nullptr, this, CallJs,
                                      &function_) != napi_ok) {
    function_ = nullptr;
    return false;
  }
  env_ = env;
  napi_unref_threadsafe_function(env, function_);
  return true;
}

bool EventSink::Deliver(std::unique_ptr<DeviceChange> change) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!function_) return false;
    napi_status status = napi_call_threadsafe_function(function_, change.get(), napi_tsfn_nonblocking);
    if (status == napi_ok) {
      change.release();  // CallJs owns it now
      return true;
    }
    if (status != napi_queue_full) return false;
    // Woken when the loop takes a change, or by Close; the time bound is a
    // backstop only.
    room_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void EventSink::Ref() {
  if (function_) napi_ref_threadsafe_function(env_, function_);
}

void EventSink::Unref() {
  if (function_) napi_unref_threadsafe_function(env_, function_);
}

void EventSink::Close() {
  napi_threadsafe_function function;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    function = function_;
    function_ = nullptr;
  }
  room_.notify_all();
  // Abort, not release: the changes still queued are dropped, and the
  // function ends without waiting for the loop.
  if (function) napi_release_threadsafe_function(function, napi_tsfn_abort);
}

// Loop thread; env is null when the function is torn down with the change
// still queued.
void EventSink::CallJs(napi_env env, napi_value callback, void* context, void* data) {
  std::unique_ptr<DeviceChange> change(static_cast<DeviceChange*>(data));
  // The sink may be gone by the teardown; it is there for every change that
  // reaches JavaScript.
  if (env == nullptr || callback == nullptr) return;
  {
    // Under the mutex, so that a Deliver between its full queue and its wait
    // is woken too.
    auto* sink = static_cast<EventSink*>(context);
    std::lock_guard<std::mutex> lock(sink->mutex_);
    sink->room_.notify_all();
  }
  Napi::Env napiEnv(env);
  Napi::HandleScope scope(napiEnv);
  // No C++ exception may leave this callback: a Node-API failure stays a
  // pending JavaScript exception, which the host reports as uncaught, as it
  // does a throw of the callback (the JavaScript side reports its own).
  try {
    napi_value argument = ChangeObject(napiEnv, *change);
    napi_value undefined;
    napi_get_undefined(env, &undefined);
    napi_call_function(env, undefined, callback, 1, &argument, nullptr);
  } catch (const Napi::Error&) {
  }
}
