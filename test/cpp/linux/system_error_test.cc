/*
 * Checks on Linux how an error code becomes text: FormatSystemError writes the caller's label and
 * the system's description into an ErrorText buffer, and SystemErrorName gives the code's symbol.
 */
#include "frame/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

// A few rows, as programs see them; the rules of the whole table, codes outside it included, are
// in test/cpp/known_errors_test.cc.
TEST(LinuxSystemError, TheTextsOfTheCodesPortsMostOftenFailWith) {
  struct Row {
    int32_t code;
    const char* expected;
  };
  const Row rows[] = {
      {ENOENT, "Opening /dev/ttyUSB0: No such file or directory"},
      {EBADF, "Opening /dev/ttyUSB0: Bad file descriptor"},
      {EIO, "Opening /dev/ttyUSB0: Input/output error"},
      {ECANCELED, "Opening /dev/ttyUSB0: Operation canceled"},
  };
  for (const Row& row : rows) {
    ErrorText text;
    FormatSystemError("Opening /dev/ttyUSB0", row.code, text);
    EXPECT_STREQ(text, row.expected) << "code " << row.code;
  }
}

TEST(LinuxSystemError, EachCodeHasItsPosixNameAndOthersAreUnknown) {
  EXPECT_STREQ(SystemErrorName(EIO), "EIO");
  EXPECT_STREQ(SystemErrorName(ENOENT), "ENOENT");
  EXPECT_STREQ(SystemErrorName(ECANCELED), "ECANCELED");
  // EHOSTDOWN is a real Linux errno, but it has no name here, so it reads the same as 0.
  EXPECT_STREQ(SystemErrorName(EHOSTDOWN), "UNKNOWN");
  EXPECT_STREQ(SystemErrorName(0), "UNKNOWN");
}

TEST(LinuxSystemError, ALongLabelIsCutToTheBuffer) {
  std::string label(2000, 'x');
  ErrorText text;
  FormatSystemError(label.c_str(), EIO, text);
  // The label alone overfills the buffer: kErrorTextSize - 1 characters stay, the NUL takes the
  // last place, and nothing of the description is left.
  EXPECT_EQ(std::string(text), std::string(kErrorTextSize - 1, 'x'));
}
