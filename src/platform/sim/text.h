// Wide text of the simulated platform. Text is held as UTF-16 code units
// (std::u16string); in a caller's buffer each unit takes one WCHAR, which is
// 4 bytes here and 2 on Windows, so byte sizes of wide data are units times
// sizeof(WCHAR).
#ifndef CORVANE_PLATFORM_SIM_TEXT_H_
#define CORVANE_PLATFORM_SIM_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/windows.h"

namespace corvane::sim {

// The units of a NUL-terminated wide text; empty for null.
std::u16string UnitsOf(const WCHAR* text);

// Windows compares object and key names without regard to case; the
// simulator folds ASCII letters only, which covers every name it holds.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The units as a WCHAR array, with the terminating NUL if asked, in bytes.
std::vector<uint8_t> WideData(const std::u16string& units, bool terminated);

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_TEXT_H_
