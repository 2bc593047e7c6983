// zero(): sets callgrind's counts of every thread to zero (a client request, which does nothing
// outside valgrind), so that a JavaScript program of the Linux transfer benchmark is counted from
// the end of its warm-up on: how long the warm-up takes, and so how many reads its bytes come in,
// depends on the load, and under callgrind it moves by more than thousands of round trips cost.
// Build: node bench/build.js callgrind-zero.
#define NAPI_VERSION 8
#include <node_api.h>
#include <valgrind/callgrind.h>

static napi_value Zero(napi_env env, napi_callback_info info) {
  (void)env;
  (void)info;
  CALLGRIND_ZERO_STATS;
  return NULL;
}

NAPI_MODULE_INIT() {
  napi_value zero;
  if (napi_create_function(env, "zero", NAPI_AUTO_LENGTH, Zero, NULL, &zero) != napi_ok) return NULL;
  if (napi_set_named_property(env, exports, "zero", zero) != napi_ok) return NULL;
  return exports;
}
