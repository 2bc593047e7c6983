// The objects that get, getBaudRate, waitLines and getQueued pass to their
// callbacks: the same keys, in the same order, on every system.
#ifndef CORVANE_FRAME_CALL_RESULTS_H_
#define CORVANE_FRAME_CALL_RESULTS_H_

#include <napi.h>

#include <cstddef>
#include <cstdint>

// The input lines, as waitLines reports them at a change.
struct InputLines {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool ri = false;  // the ring indicator
};

// The bit of each input line in a system's word of the lines (TIOCMGET's,
// GetCommModemStatus's), and the lines that a word holds.
struct InputLineBits {
  uint32_t cts, dsr, dcd, ri;
};
inline InputLines InputLinesOf(uint32_t word, const InputLineBits& bits) {
  InputLines lines;
  lines.cts = (word & bits.cts) != 0;
  lines.dsr = (word & bits.dsr) != 0;
  lines.dcd = (word & bits.dcd) != 0;
  lines.ri = (word & bits.ri) != 0;
  return lines;
}

// The input lines and the driver's low-latency flag, as get reports them.
struct ModemStatus : InputLines {
  // A system or driver without the flag reports false.
  bool lowLatency = false;
};

// What waits in a port's queues, in bytes: received and not yet read, and
// written and not yet sent.
struct QueuedBytes {
  double input = 0;
  double output = 0;
};

// Loop thread: the success arguments of a callback, (null, result), into
// arguments; each returns their count, or 0 when the environment refuses
// them. They throw nothing.
// get: (null, { cts, dsr, dcd, lowLatency, ri }).
size_t ModemStatusArguments(napi_env env, ModemStatus status, napi_value* arguments);
// getBaudRate: (null, { baudRate }), the rate as the system's own type holds
// it: a double keeps every 32-bit value, signed or not.
size_t BaudRateArguments(napi_env env, double baudRate, napi_value* arguments);
// waitLines: (null, { cts, dsr, dcd, ri }).
size_t InputLinesArguments(napi_env env, InputLines lines, napi_value* arguments);
// getQueued: (null, { input, output }).
size_t QueuedBytesArguments(napi_env env, QueuedBytes queued, napi_value* arguments);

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
template <typename Base>
using InputLinesRequest = ResultRequest<Base, InputLines, InputLinesArguments>;
template <typename Base>
using QueuedBytesRequest = ResultRequest<Base, QueuedBytes, QueuedBytesArguments>;

#endif  // CORVANE_FRAME_CALL_RESULTS_H_
