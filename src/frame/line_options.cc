/*
 * Maps option text and numbers to line settings without ever failing: input that matches nothing
 * gets a fixed fallback. Text matches in either case and may be shortened, so "E" and "even" both
 * mean even parity, while "evenly" does not.
 */
#include "frame/line_options.h"

#include <cstring>

namespace {

// Keywords are lower case; the text is compared for its own length only.
bool IsPrefixOfKeyword(const std::string& text, const char* keyword) {
  if (text.size() > strlen(keyword)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

struct ParityKeyword {
  const char* keyword;
  Parity parity;
};
// The first match wins. First letters differ within each table, so one letter is enough and order
// matters only for empty text, which matches the first row: kNone here, kEnable for RTS.
constexpr ParityKeyword kParityKeywords[] = {
    {"none", Parity::kNone}, {"even", Parity::kEven}, {"mark", Parity::kMark},
    {"odd", Parity::kOdd},   {"space", Parity::kSpace},
};

struct RtsKeyword {
  const char* keyword;
  RtsMode mode;
};
constexpr RtsKeyword kRtsKeywords[] = {
    {"enable", RtsMode::kEnable}, {"handshake", RtsMode::kHandshake}, {"toggle", RtsMode::kToggle}};

}  // namespace

Parity ParityFromText(const std::string& text) {
  for (const ParityKeyword& row : kParityKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.parity;
  }
  return Parity::kNone;
}

RtsMode RtsModeFromText(const std::string& text) {
  for (const RtsKeyword& row : kRtsKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.mode;
  }
  return RtsMode::kHandshake;
}

StopBits StopBitsFromNumber(double stopBits) {
  // Both ends are excluded, so 1.4 gives kOne; NaN fails both tests and does too.
  if (stopBits > 1.4 && stopBits < 1.6) return StopBits::kOneAndHalf;
  if (stopBits == 2) return StopBits::kTwo;
  return StopBits::kOne;
}
