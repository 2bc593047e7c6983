// Wide text between the platform and the module's UTF-16 strings.
//
// WCHAR holds one UTF-16 code unit but is a type of its own (wchar_t), not
// char16_t, so text is copied unit by unit, never reinterpreted.
#ifndef CORVANE_WINDOWS_ENUMERATION_WIDE_TEXT_H_
#define CORVANE_WINDOWS_ENUMERATION_WIDE_TEXT_H_

#include <string>

#include "windows/windows_api.h"

using WideString = std::basic_string<WCHAR>;

// The text in data: its code units up to the first NUL, never more than
// units, whether or not a NUL ends it.
inline std::u16string TextFromWide(const WCHAR* data, size_t units) {
  std::u16string text;
  for (size_t i = 0; i < units && data[i] != 0; ++i) text.push_back(static_cast<char16_t>(data[i]));
  return text;
}

// The same for data whose size the platform reports in bytes; an odd last
// byte is no code unit.
inline std::u16string TextFromWideBytes(const WCHAR* data, DWORD bytes, DWORD capacityBytes) {
  DWORD bounded = bytes < capacityBytes ? bytes : capacityBytes;
  return TextFromWide(data, bounded / sizeof(WCHAR));
}

inline WideString WideFromText(std::u16string_view text) {
  WideString wide;
  wide.reserve(text.size());
  for (char16_t unit : text) wide.push_back(static_cast<WCHAR>(unit));
  return wide;
}

#endif  // CORVANE_WINDOWS_ENUMERATION_WIDE_TEXT_H_
