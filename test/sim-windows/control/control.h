// The control add-on's reading of a port scenario (test/fixtures/ports/),
// straight from the object that JavaScript parsed.
#ifndef CORVANE_SIM_WINDOWS_CONTROL_CONTROL_H_
#define CORVANE_SIM_WINDOWS_CONTROL_CONTROL_H_

#include <napi.h>

#include "sim-windows/harness.h"

namespace corvane::sim::control {

// Throws std::invalid_argument naming the place of a mistake, a misspelt
// field included.
Scenario ScenarioFrom(const Napi::Value& value);

}  // namespace corvane::sim::control

#endif  // CORVANE_SIM_WINDOWS_CONTROL_CONTROL_H_
