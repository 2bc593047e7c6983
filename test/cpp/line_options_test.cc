// The keyword rules of open's line options, shared by both backends.
#include "frame/line_options.h"

#include <gtest/gtest.h>

namespace {

// Keywords match in either case and may be cut short ("ev", "sp"), but not run on: "markx" and
// "space " fall back to the default. For RTS the empty text and an unknown one differ: "" gives
// kEnable, "undefined" gives kHandshake.
TEST(Keywords, ParityAndRtsMode) {
  struct ParityCase {
    const char* text;
    Parity expected;
  } parities[] = {
      {"EVEN", Parity::kEven},  {"Even", Parity::kEven},  {"ev", Parity::kEven},     {"e", Parity::kEven},
      {"n", Parity::kNone},     {"NONE", Parity::kNone},  {"m", Parity::kMark},      {"MARK", Parity::kMark},
      {"o", Parity::kOdd},      {"Odd", Parity::kOdd},    {"s", Parity::kSpace},     {"", Parity::kNone},
      {"markx", Parity::kNone}, {"evenx", Parity::kNone}, {"space ", Parity::kNone}, {"undefined", Parity::kNone},
      {"sp", Parity::kSpace},   {"evenly", Parity::kNone},
  };
  for (const ParityCase& c : parities) EXPECT_EQ(ParityFromText(c.text), c.expected) << '"' << c.text << '"';

  struct RtsCase {
    const char* text;
    RtsMode expected;
  } modes[] = {
      {"TOGGLE", RtsMode::kToggle}, {"", RtsMode::kEnable},        {"rts", RtsMode::kHandshake},
      {"e", RtsMode::kEnable},      {"Hand", RtsMode::kHandshake}, {"undefined", RtsMode::kHandshake},
      {"t", RtsMode::kToggle},
  };
  for (const RtsCase& c : modes) EXPECT_EQ(RtsModeFromText(c.text), c.expected) << '"' << c.text << '"';
}

// Near 1.5 there is a narrow band that counts as one and a half: 1.45 is inside, 1.4 and 1.6 are
// not. Numbers that fit nothing, such as 3, give one stop bit, and so does 0.0 / 0.0, a NaN, which
// compares equal to no number.
TEST(StopBitsFromNumber, Ranges) {
  struct Case {
    double value;
    StopBits expected;
  } cases[] = {
      {1.5, StopBits::kOneAndHalf}, {1.45, StopBits::kOneAndHalf}, {1.4, StopBits::kOne}, {1.6, StopBits::kOne},
      {2, StopBits::kTwo},          {3, StopBits::kOne},           {1, StopBits::kOne},   {0.0 / 0.0, StopBits::kOne},
  };
  for (const Case& c : cases) EXPECT_EQ(StopBitsFromNumber(c.value), c.expected) << c.value;
}

}  // namespace
