// The Batons of get and getBaudRate, which call back with a result object
// of the same keys on every system (call_results.h). Each system derives
// its own and gives its Execute, which reads the device into the result.
#ifndef CORVANE_FRAME_RESULT_BATONS_H_
#define CORVANE_FRAME_RESULT_BATONS_H_

#include <napi.h>

#include "frame/call_results.h"
#include "frame/port_baton.h"

// get: (null, { cts, dsr, dcd, lowLatency, ri }).
template <typename Port>
class ModemStatusBaton : public PortBaton<Port> {
 protected:
  using PortBaton<Port>::PortBaton;

  void OnOK() override {
    Napi::Env env = this->Env();
    Napi::HandleScope scope(env);
    this->Callback().Call({env.Null(), ModemStatusObject(env, status)});
  }

  ModemStatus status;
};

// getBaudRate: (null, { baudRate }), the rate as the system's own type
// holds it (a double keeps every 32-bit value, signed or not).
template <typename Port>
class BaudRateBaton : public PortBaton<Port> {
 protected:
  using PortBaton<Port>::PortBaton;

  void OnOK() override {
    Napi::Env env = this->Env();
    Napi::HandleScope scope(env);
    this->Callback().Call({env.Null(), BaudRateObject(env, baudRate)});
  }

  double baudRate = 0;
};

#endif  // CORVANE_FRAME_RESULT_BATONS_H_
