/*
 * Checks how a system error code becomes a message, a short name and a recorded failure. Most
 * tests walk a table and add the code or label to each check, so a failing row can be told apart.
 * Codes without a text of their own must still show their number.
 */
#include "frame/system_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Codes are signed 32-bit values, so 0x80070005 prints as 2147942405 - 4294967296 = -2147024891.
TEST(FormatSystemError, TextForEachCode) {
  struct Case {
    int32_t code;
    const char* expected;
  } cases[] = {
      {2, "Op (Call): File not found"},
      {5, "Op (Call): Access denied"},
      {6, "Op (Call): Invalid handle"},
      {87, "Op (Call): The parameter is incorrect"},
      {995, "Op (Call): Operation aborted"},
      {31, "Op (Call): Unknown error code 31"},
      {0, "Op (Call): Unknown error code 0"},
      {static_cast<int32_t>(0x80070005u), "Op (Call): Unknown error code -2147024891"},
  };
  for (const Case& c : cases) {
    ErrorText text = {};
    FormatSystemError("Op (Call)", c.code, text);
    EXPECT_STREQ(text, c.expected) << "code " << c.code;
  }
}

TEST(SystemErrorName, PosixNamesWhereBothSystemsShareTheCondition) {
  struct Case {
    int32_t code;
    const char* name;
  } cases[] = {
      {2, "ENOENT"}, {5, "EACCES"},    {6, "EBADF"},  {87, "EINVAL"}, {995, "ECANCELED"},
      {31, "EIO"},   {1167, "EIO"},     {1, "ERROR_INVALID_FUNCTION"}, {0, "UNKNOWN"}, {4242, "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SystemErrorName(c.code), c.name) << "code " << c.code;
}

// A call passed in wins over the label. Brackets count only at the very end, so "COM(3)x" yields
// nothing, and a name too long to keep is dropped whole, not cut.
TEST(RecordSystemFailure, TheCallIsNamedOrTakenFromTheBracketsThatEndTheLabel) {
  struct Case {
    const char* label;
    const char* syscall;
    const char* expected;
  } cases[] = {
      {"Open (SetCommState)", nullptr, "SetCommState"},
      {"Writing to COM port (WriteFileEx)", nullptr, "WriteFileEx"},
      {"Opening COM(3)x", nullptr, ""},
      {"Opening COM3", nullptr, ""},
      {"Opening COM(3)", "CreateFile", "CreateFile"},
      {"Op (a name longer than the thirty-one bytes kept)", nullptr, ""},
  };
  for (const Case& c : cases) {
    Failure failure;
    RecordSystemFailure(failure, c.label, 5, c.syscall);
    EXPECT_STREQ(failure.syscall, c.expected) << c.label;
    EXPECT_EQ(failure.code, 5);
    EXPECT_TRUE(failure.failed());
  }
}

TEST(FormatSystemError, LongLabelIsCutTo1087CharactersAndAZero) {
  std::string label(2000, 'x');
  ErrorText text;
  // Filled with 'y' so that the zero found at index 1087 must have been written by the call.
  memset(text, 'y', sizeof text);
  FormatSystemError(label.c_str(), 6, text);
  EXPECT_EQ(strlen(text), 1087u);
  EXPECT_EQ(text[1087], '\0');
  EXPECT_EQ(std::string(text), label.substr(0, 1087));
}

}  // namespace
