/*
 * Converts text between UTF-16 code units, UTF-8 and WCHAR arrays, and compares names with ASCII
 * case folded. The functions keep no state, so they can be called in any order. The UTF-8
 * conversions report no failure: what they detect as malformed becomes U+FFFD and the rest is
 * still converted.
 */
#include "platform/sim/text.h"

#include <cstring>

namespace corvane::sim {

std::u16string UnitsOf(const WCHAR* text) {
  std::u16string units;
  for (; text != nullptr && *text != 0; ++text) units.push_back(static_cast<char16_t>(*text));
  return units;
}

std::u16string UnitsFromUtf8(const std::string& text) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // Count of bytes after the lead; -1 marks 0x80 to 0xBF, which cannot start a sequence.
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // A sequence cut off by the end of the text also lands here. Only one byte is skipped, so
    // decoding resumes at the next.
    if (extra < 0 || i + extra >= text.size()) {
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes.
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += extra + 1;
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

static void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string Utf8FromUnits(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    // A high surrogate joins only a low one right after it, which the extra increment then skips;
    // any other surrogate is replaced.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(code, out);
  }
  return out;
}

template <typename Unit>
static Unit FoldAscii(Unit c) {
  return c >= 'a' && c <= 'z' ? static_cast<Unit>(c - 'a' + 'A') : c;
}

template <typename Text>
static bool SameFolded(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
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
  // Widening each unit to a WCHAR first makes the byte copy below match the platform's WCHAR size.
  std::vector<WCHAR> wide(units.begin(), units.end());
  if (terminated) wide.push_back(0);
  std::vector<uint8_t> data(wide.size() * sizeof(WCHAR));
  if (!data.empty()) std::memcpy(data.data(), wide.data(), data.size());
  return data;
}

// The caller's buffer must have room for units.size() + 1 WCHARs.
void CopyWide(const std::u16string& units, WCHAR* out) {
  for (char16_t unit : units) *out++ = unit;
  *out = 0;
}

}  // namespace corvane::sim
