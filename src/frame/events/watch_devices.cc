// watchDevices(callback): the system's device events, for watch(), waitFor
// and Web Serial's connect and disconnect (lib/device-events.js). Not one of
// the fourteen functions of the module's contract: JavaScript of the package
// uses it, and it comes after them in the export table.
//
// Returns an object whose methods act on the source:
//   watchesFolders       true where the system's ports are files whose
//                        folders can be watched (Linux)
//   watchFolder(path) -> undefined, throws the system's Error where the
//                        folder cannot be watched
//   unwatchFolder(path), ref(), unref(), close()
// or throws the system's Error (with code) where the system gives no device
// events: the caller then polls. The callback gets each change as
// { type, action, name, folder } (event_sink.cc), on the loop thread.
//
// The source runs on a thread of the module's own (Linux) or the system's
// (Windows), never on libuv: it works under any runtime with Node-API. It
// ends at close(), when its object is collected, or at the environment's
// teardown, whichever comes first, and never keeps the loop alive unless
// ref() was called.
#include <napi.h>

#include <memory>

#include "frame/arguments.h"
#include "frame/entry_points.h"
#include "frame/events/device_source.h"
#include "frame/events/event_sink.h"
#include "frame/failure_error.h"

namespace {

// Tells the module's objects from any other wrapped object, so that a method
// called on a stranger's object never reads that object's native data.
const napi_type_tag kWatchTag = {0x5c1e7a1b0d3f4e21ULL, 0x9a6b2c8d4f0e1735ULL};

struct DeviceWatch {
  EventSink sink;
  std::unique_ptr<DeviceSource> source;
  napi_env env = nullptr;
  bool teardownHooked = false;

  // Loop thread; idempotent. The sink is closed first, so that a source
  // thread waiting in Deliver for room lets go before the source is stopped.
  void End() {
    if (teardownHooked) {
      napi_remove_env_cleanup_hook(env, OnTeardown, this);
      teardownHooked = false;
    }
    sink.Close();
    if (source) {
      source->Stop();
      source.reset();
    }
  }

  static void OnTeardown(void* arg) {
    auto* watch = static_cast<DeviceWatch*>(arg);
    watch->teardownHooked = false;  // the host removes a hook it runs
    watch->End();
  }

  static void OnCollected(napi_env, void* data, void*) {
    auto* watch = static_cast<DeviceWatch*>(data);
    watch->End();
    delete watch;
  }
};

// The watch a method is called on, or null with a TypeError thrown.
DeviceWatch* WatchOf(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value self = info.This();
  bool tagged = false;
  void* data = nullptr;
  if (info.This().IsObject() && napi_check_object_type_tag(env, self, &kWatchTag, &tagged) == napi_ok && tagged &&
      napi_unwrap(env, self, &data) == napi_ok) {
    return static_cast<DeviceWatch*>(data);
  }
  ThrowTypeError(info.Env(), "Not a device watch");
  return nullptr;
}

// The path argument of watchFolder and unwatchFolder, or false with a
// TypeError thrown.
bool FolderArgument(const Napi::CallbackInfo& info, std::string& folder) {
  if (!info[0].IsString()) {
    ThrowTypeError(info.Env(), "First argument must be a string");
    return false;
  }
  folder = info[0].As<Napi::String>().Utf8Value();
  return true;
}

Napi::Value WatchFolder(const Napi::CallbackInfo& info) {
  DeviceWatch* watch = WatchOf(info);
  std::string folder;
  if (!watch || !FolderArgument(info, folder)) return info.Env().Null();
  // A closed watch watches nothing.
  if (!watch->source) return info.Env().Undefined();
  Failure failure;
  if (!watch->source->WatchFolder(folder, failure)) throw FailureError(info.Env(), failure);
  return info.Env().Undefined();
}

Napi::Value UnwatchFolder(const Napi::CallbackInfo& info) {
  DeviceWatch* watch = WatchOf(info);
  std::string folder;
  if (!watch || !FolderArgument(info, folder)) return info.Env().Null();
  if (watch->source) watch->source->UnwatchFolder(folder);
  return info.Env().Undefined();
}

Napi::Value Ref(const Napi::CallbackInfo& info) {
  if (DeviceWatch* watch = WatchOf(info)) watch->sink.Ref();
  return info.Env().Undefined();
}

Napi::Value Unref(const Napi::CallbackInfo& info) {
  if (DeviceWatch* watch = WatchOf(info)) watch->sink.Unref();
  return info.Env().Undefined();
}

Napi::Value CloseWatch(const Napi::CallbackInfo& info) {
  if (DeviceWatch* watch = WatchOf(info)) watch->End();
  return info.Env().Undefined();
}

}  // namespace

Napi::Value corvane::WatchDevices(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsFunction()) return ThrowTypeError(env, "First argument must be a function");

  Napi::Object object = Napi::Object::New(env);
  const struct {
    const char* name;
    Napi::Value (*method)(const Napi::CallbackInfo&);
  } methods[] = {{"watchFolder", WatchFolder},
                 {"unwatchFolder", UnwatchFolder},
                 {"ref", Ref},
                 {"unref", Unref},
                 {"close", CloseWatch}};
  for (const auto& row : methods) object.Set(row.name, Napi::Function::New(env, row.method, row.name));

  auto watch = std::make_unique<DeviceWatch>();
  watch->env = env;
  if (!watch->sink.Open(env, info[0])) {
    throw Napi::Error::New(env, "Watching devices: Node-API refused the thread-safe function");
  }
  Failure failure;
  watch->source = StartDeviceSource(watch->sink, failure);
  if (!watch->source) {
    watch->sink.Close();
    throw FailureError(env, failure);
  }
  object.Set("watchesFolders", Napi::Boolean::New(env, watch->source->WatchesFolders()));
  // From here the object owns the watch: it ends when the object is
  // collected, or at the teardown of the environment before that.
  if (napi_type_tag_object(env, object, &kWatchTag) != napi_ok ||
      napi_wrap(env, object, watch.get(), DeviceWatch::OnCollected, nullptr, nullptr) != napi_ok) {
    watch->End();
    throw Napi::Error::New(env, "Watching devices: Node-API refused to hold the watch");
  }
  DeviceWatch* held = watch.release();
  if (napi_add_env_cleanup_hook(env, DeviceWatch::OnTeardown, held) == napi_ok) held->teardownHooked = true;
  return object;
}
