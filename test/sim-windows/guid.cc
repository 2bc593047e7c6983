// GUIDs in their text form, and StringFromGUID2.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "sim-windows/state.h"

namespace corvane::sim {

const GUID kPortsClassGuid = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

ScenarioDevice::ScenarioDevice() : classGuid(kPortsClassGuid) {}

bool SameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// The text is 38 characters long: 32 digits, four hyphens and two braces. The h and hh modifiers
// match the 16-bit and 8-bit fields.
static constexpr char kGuidFormat[] = "{%08X-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}";

std::string GuidText(const GUID& g) {
  // Room for those 38 characters and the NUL; snprintf would cut the text short in a smaller
  // array.
  char text[39];
  std::snprintf(text, sizeof(text), kGuidFormat, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuid(const std::string& text, GUID* g) {
  GUID parsed = {};
  // Eleven conversions are three numbers and eight bytes. The closing brace is not counted, so a
  // text without it still gives 11 and is caught by the comparison below.
  if (std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &parsed.Data1,
                  &parsed.Data2, &parsed.Data3, &parsed.Data4[0], &parsed.Data4[1], &parsed.Data4[2], &parsed.Data4[3],
                  &parsed.Data4[4], &parsed.Data4[5], &parsed.Data4[6], &parsed.Data4[7]) != 11) {
    return false;
  }
  // sscanf also takes fewer digits or a sign: only a text that reads back the same counts.
  std::string upper = text;
  // Makes lower-case input acceptable. The cast is needed because toupper is undefined for
  // negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Refuses trailing characters as well, and *g is still untouched at this point.
  if (upper != GuidText(parsed)) return false;
  *g = parsed;
  return true;
}

}  // namespace corvane::sim

using namespace corvane::sim;

// 39 with the NUL, or 0 without writing when cchMax is smaller.
CORVANE_SIM_API int WINAPI StringFromGUID2(const GUID& rguid, LPWSTR lpsz, int cchMax) {
  Lock lock(S().mutex);
  // The fault's code goes unused here: the caller sees only the 0.
  if (Enter("StringFromGUID2", {Num(cchMax)})) return 0;
  const std::string text = GuidText(rguid);
  // 38 is too small and 39 is enough. The cast keeps the comparison signed, so a negative cchMax
  // also returns 0.
  if (cchMax < static_cast<int>(text.size()) + 1) return 0;
  std::copy(text.begin(), text.end(), lpsz);
  lpsz[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}
