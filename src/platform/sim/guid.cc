// GUIDs in their text form, and StringFromGUID2.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/sim/harness.h"
#include "platform/sim/setup_db.h"
#include "platform/sim/state.h"

namespace corvane::sim {

// Compares GUIDs and converts them between the structure and the braced text form. GuidText does
// the formatting for StringFromGUID2, which adds the lock, the call log and the buffer check;
// ParseGuid goes the other way. Parsing takes either case but formatting writes upper case, so a
// text can come back changed in case.
const GUID kPortsClassGuid = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

bool SameGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

std::string GuidText(const GUID& g) {
  // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the NUL.
  char text[39];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Takes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case.
bool ParseGuid(const std::string& text, GUID* guid) {
  static const char kShape[] = "{........-....-....-....-............}";
  // sizeof counts the NUL of kShape, hence the - 1. Equal lengths also keep the index inside
  // kShape in the loop below.
  if (text.size() != sizeof(kShape) - 1) return false;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == '.') {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
      digits.push_back(text[i]);
    } else if (kShape[i] != text[i]) {
      return false;
    }
  }
  // By now digits holds exactly 32 hex digits, so stoull cannot throw, and a refused text has left
  // *guid untouched.
  auto hex = [&](size_t at, size_t count) { return std::stoull(digits.substr(at, count), nullptr, 16); };
  guid->Data1 = static_cast<uint32_t>(hex(0, 8));
  guid->Data2 = static_cast<uint16_t>(hex(8, 4));
  guid->Data3 = static_cast<uint16_t>(hex(12, 4));
  // Data4 starts at digit 16 with two digits a byte: i = 7 reads digits 30 and 31.
  for (size_t i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(hex(16 + 2 * i, 2));
  return true;
}

}  // namespace corvane::sim

using namespace corvane::sim;

// 39 with the NUL, or 0 without writing when cchMax is smaller.
CORVANE_SIM_API int WINAPI StringFromGUID2(const GUID& rguid, LPWSTR lpsz, int cchMax) {
  Lock lock(S().mutex);
  // The fault's code is dropped, as this function can only report failure by returning 0.
  if (Enter("StringFromGUID2", {Num(cchMax)})) return 0;
  const std::string text = GuidText(rguid);
  // The text has 38 characters, so cchMax 39 is enough and 38 is refused.
  if (lpsz == nullptr || cchMax < static_cast<int>(text.size()) + 1) return 0;
  for (size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<WCHAR>(text[i]);
  lpsz[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}
