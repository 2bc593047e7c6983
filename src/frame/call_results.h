// The objects that get and getBaudRate pass to their callbacks: the same
// keys, in the same order, on every system.
#ifndef CORVANE_FRAME_CALL_RESULTS_H_
#define CORVANE_FRAME_CALL_RESULTS_H_

#include <napi.h>

#include <cstddef>

struct ModemStatus {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  // A system or driver without the flag reports false.
  bool lowLatency = false;
  bool ri = false;  // the ring indicator
};

// Loop thread: the success arguments of a callback, (null, result), into
// arguments; each returns their count, or 0 when the environment refuses
// them. They throw nothing.
// get: (null, { cts, dsr, dcd, lowLatency, ri }).
size_t ModemStatusArguments(napi_env env, ModemStatus status, napi_value* arguments);
// getBaudRate: (null, { baudRate }), the rate as the system's own type holds
// it: a double keeps every 32-bit value, signed or not.
size_t BaudRateArguments(napi_env env, double baudRate, napi_value* arguments);

// The requests of get and getBaudRate on every system, over the system's
// request type Base: each system's own gives the Run that reads the device
// into the result, which Arguments passes to the callback.
template <typename Base, typename Result, size_t (*Arguments)(napi_env, Result, napi_value*)>
class ResultRequest : public Base {
 protected:
  using Base::Base;
  size_t SuccessArguments(napi_env env, napi_value* arguments) override { return Arguments(env, result, arguments); }
  Result result = {};
};

template <typename Base>
using ModemStatusRequest = ResultRequest<Base, ModemStatus, ModemStatusArguments>;
template <typename Base>
using BaudRateRequest = ResultRequest<Base, double, BaudRateArguments>;

#endif  // CORVANE_FRAME_CALL_RESULTS_H_
