// sim_control.node: the tests' handle on the simulated Windows platform. It
// links the same libcorvane_sim.so as corvane.node, so both see one machine.
#include "platform/sim/control/bindings.h"

namespace {

Napi::Object Init(Napi::Env, Napi::Object exports) {
  using namespace corvane::sim::control;
  RegisterMachine(exports);
  RegisterDevices(exports);
  RegisterSetup(exports);
  RegisterProbes(exports);
  RegisterCalls(exports);
  RegisterSetupProbes(exports);
  return exports;
}

}  // namespace

NODE_API_MODULE(sim_control, Init)
