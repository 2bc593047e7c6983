#include "frame/events/event_sink.h"

#include <napi.h>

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
  if (napi_create_threadsafe_function(env, callback, nullptr, name, kQueuedChanges, 1, nullptr, nullptr, nullptr,
                                      CallJs, &function_) != napi_ok) {
    function_ = nullptr;
    return false;
  }
  env_ = env;
  napi_unref_threadsafe_function(env, function_);
  return true;
}

bool EventSink::Deliver(std::unique_ptr<DeviceChange> change) {
  if (!function_) return false;
  if (napi_call_threadsafe_function(function_, change.get(), napi_tsfn_blocking) != napi_ok) return false;
  change.release();  // CallJs owns it now
  return true;
}

void EventSink::Ref() {
  if (function_) napi_ref_threadsafe_function(env_, function_);
}

void EventSink::Unref() {
  if (function_) napi_unref_threadsafe_function(env_, function_);
}

void EventSink::Close() {
  if (!function_) return;
  // Abort, not release: a source thread that waits in Deliver for room in
  // the queue returns at once, so that the source can be stopped from the
  // loop that would have made the room.
  napi_release_threadsafe_function(function_, napi_tsfn_abort);
  function_ = nullptr;
}

// Loop thread; env is null when the function is torn down with the change
// still queued.
void EventSink::CallJs(napi_env env, napi_value callback, void*, void* data) {
  std::unique_ptr<DeviceChange> change(static_cast<DeviceChange*>(data));
  if (env == nullptr || callback == nullptr) return;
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
