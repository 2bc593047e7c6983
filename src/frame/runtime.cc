/*
 * Settles once per process which loop path is used, by looking for process.versions.bun and a
 * global Deno in the first environment that asks. The answer is kept in one atomic that any thread
 * can read.
 */
#include "frame/runtime.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<LoopPath> chosen{LoopPath::kLibuv};

// The property of object named key, or null; what a getter throws is
// cleared: a runtime that hides its name is taken for Node.js.
napi_value Property(napi_env env, napi_value object, const char* key) {
  napi_valuetype type = napi_undefined;
  // Null or a non-object gives null, so lookups can be chained: without a process object, the
  // versions and bun lookups both end in null.
  if (!object || napi_typeof(env, object, &type) != napi_ok || (type != napi_object && type != napi_function)) {
    return nullptr;
  }
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, key, &value) != napi_ok) {
    napi_value thrown;
    // A pending exception left here would make later Node-API calls fail.
    napi_get_and_clear_last_exception(env, &thrown);
    return nullptr;
  }
  return value;
}

bool Present(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return value && napi_typeof(env, value, &type) == napi_ok && type != napi_undefined && type != napi_null;
}

bool IsBunOrDeno(napi_env env) {
  napi_value global = nullptr;
  if (napi_get_global(env, &global) != napi_ok) return false;
  napi_value versions = Property(env, Property(env, global, "process"), "versions");
  return Present(env, Property(env, versions, "bun")) || Present(env, Property(env, global, "Deno"));
}

}  // namespace

void ChooseLoopPath(napi_env env) {
  static std::once_flag once;
  std::call_once(once, [env] { chosen = IsBunOrDeno(env) ? LoopPath::kNodeApi : LoopPath::kLibuv; });
}

// Relaxed is enough because no other data is published through this value.
LoopPath ChosenLoopPath() { return chosen.load(std::memory_order_relaxed); }
