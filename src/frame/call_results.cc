/*
 * Builds the result object of a successful callback with raw Node-API calls and puts it after a
 * null error; the first refused call ends the work with a count of 0.
 */
#include "frame/call_results.h"

namespace {

struct Flag {
  const char* key;
  bool value;
};

// The caller's array needs room for two values.
size_t ResultArguments(napi_env env, napi_value result, napi_value* arguments) {
  if (!result || napi_get_null(env, &arguments[0]) != napi_ok) return 0;
  arguments[1] = result;
  return 2;
}

}  // namespace

size_t ModemStatusArguments(napi_env env, ModemStatus status, napi_value* arguments) {
  // Rows are set in turn, so their order becomes the key order JavaScript sees.
  const Flag flags[] = {{"cts", status.cts}, {"dsr", status.dsr}, {"dcd", status.dcd},
                        {"lowLatency", status.lowLatency}, {"ri", status.ri}};
  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) return 0;
  for (const Flag& flag : flags) {
    napi_value value = nullptr;
    if (napi_get_boolean(env, flag.value, &value) != napi_ok ||
        napi_set_named_property(env, object, flag.key, value) != napi_ok) {
      return 0;
    }
  }
  return ResultArguments(env, object, arguments);
}

size_t BaudRateArguments(napi_env env, double baudRate, napi_value* arguments) {
  napi_value object = nullptr, value = nullptr;
  // A rate of 115200 gives (null, { baudRate: 115200 }) and the count 2.
  if (napi_create_object(env, &object) != napi_ok || napi_create_double(env, baudRate, &value) != napi_ok ||
      napi_set_named_property(env, object, "baudRate", value) != napi_ok) {
    return 0;
  }
  return ResultArguments(env, object, arguments);
}
