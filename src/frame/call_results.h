// The objects that get and getBaudRate pass to their callbacks: the same
// keys, in the same order, on every system.
#ifndef CORVANE_FRAME_CALL_RESULTS_H_
#define CORVANE_FRAME_CALL_RESULTS_H_

#include <napi.h>

struct ModemStatus {
  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  // A system or driver without the flag reports false.
  bool lowLatency = false;
  bool ri = false;  // the ring indicator
};

// { cts, dsr, dcd, lowLatency, ri }
Napi::Object ModemStatusObject(Napi::Env env, const ModemStatus& status);
// { baudRate }, the rate as the system's own type holds it: a double keeps
// every 32-bit value, signed or not.
Napi::Object BaudRateObject(Napi::Env env, double baudRate);

#endif  // CORVANE_FRAME_CALL_RESULTS_H_
