#include "windows/transfer/line_errors.h"

#include <gtest/gtest.h>

#include "frame/system_error.h"

namespace {

TEST(LineErrorCode, OneFlagWinsAndNamesTheFailure) {
  struct Case {
    DWORD errors;
    const char* name;  // nullptr: no line error
    const char* text;
  } cases[] = {
      {0, nullptr, nullptr},
      {CE_RXPARITY, "CE_RXPARITY", "Parity error"},
      {CE_FRAME, "CE_FRAME", "Framing error"},
      {CE_OVERRUN, "CE_OVERRUN", "Character buffer overrun"},
      {CE_RXOVER, "CE_RXOVER", "Input buffer overflow"},
      {CE_BREAK, "CE_BREAK", "Break received"},
      // A break also shows as a framing error; an overrun hides the parity of the bytes lost.
      {CE_BREAK | CE_FRAME | CE_RXPARITY, "CE_BREAK", "Break received"},
      {CE_FRAME | CE_RXPARITY, "CE_FRAME", "Framing error"},
      {CE_OVERRUN | CE_RXOVER | CE_RXPARITY, "CE_OVERRUN", "Character buffer overrun"},
      {CE_RXOVER | CE_RXPARITY, "CE_RXOVER", "Input buffer overflow"},
      // Flags that are no line error (CE_TXFULL, CE_MODE) give none.
      {0x0100 | 0x8000, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    int32_t code = LineErrorCode(c.errors);
    if (!c.name) {
      EXPECT_EQ(code, 0) << "errors " << c.errors;
      continue;
    }
    EXPECT_EQ(code & kLineErrorBit, kLineErrorBit) << "errors " << c.errors;
    EXPECT_STREQ(SystemErrorName(code), c.name) << "errors " << c.errors;
    EXPECT_STREQ(SystemErrorText(code), c.text) << "errors " << c.errors;
  }
}

}  // namespace
