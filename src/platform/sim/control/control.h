// The control add-on's reading of a port scenario (test/fixtures/ports/),
// straight from the object that JavaScript parsed.
#ifndef CORVANE_PLATFORM_SIM_CONTROL_CONTROL_H_
#define CORVANE_PLATFORM_SIM_CONTROL_CONTROL_H_

#include <napi.h>

#include "platform/sim/harness.h"

namespace corvane::sim::control {

// Throws std::invalid_argument naming the place of a mistake, a misspelt
// field included.
Scenario ScenarioFrom(const Napi::Value& value);

}  // namespace corvane::sim::control

#endif  // CORVANE_PLATFORM_SIM_CONTROL_CONTROL_H_
