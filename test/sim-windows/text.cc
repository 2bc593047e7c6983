// Wide text and names.
#include <cstring>

#include "sim-windows/state.h"

namespace corvane::sim {

std::u16string UnitsOf(const WCHAR* text) {
  std::u16string units;
  // Null and empty text both leave the loop at once. The cast keeps the low 16 bits, which hold
  // the whole unit.
  for (; text != nullptr && *text != 0; ++text) units.push_back(static_cast<char16_t>(*text));
  return units;
}

template <typename Text>
static bool SameFolded(const Text& a, const Text& b) {
  // Characters outside a to z pass unchanged, so accented letters match only in the same case.
  auto fold = [](auto c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return SameFolded(a, b);
}
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return SameFolded(a, b);
}

std::vector<uint8_t> WideData(const std::u16string& units, bool terminated) {
  // Widens unit by unit first, so that the byte copy below has WCHAR's layout.
  std::vector<WCHAR> wide(units.begin(), units.end());
  if (terminated) wide.push_back(0);
  std::vector<uint8_t> data(wide.size() * sizeof(WCHAR));
  // An empty vector's data() may be null, which memcpy must not get.
  if (!data.empty()) std::memcpy(data.data(), wide.data(), data.size());
  return data;
}

}  // namespace corvane::sim
