// The rules of a system's table of known errors, on the table linked in: the Windows one in the
// simulated build, Linux's own in the Linux build. A few rows of each table, as programs see
// them, are in system_error_test.cc of each system.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "frame/system_error.h"

namespace {

bool InTable(int32_t code) {
  KnownErrors table = SystemKnownErrors();
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].code == code) return true;
  }
  return false;
}

TEST(KnownErrors, EachCodeHasOneRowWithItsOwnName) {
  KnownErrors table = SystemKnownErrors();
  ASSERT_GT(table.count, 0u);
  std::set<int32_t> codes;
  for (size_t i = 0; i < table.count; ++i) {
    const KnownError& row = table.rows[i];
    // A second row of a code is never found: the first one wins.
    EXPECT_TRUE(codes.insert(row.code).second) << "code " << row.code << " has two rows";
    ASSERT_NE(row.name, nullptr) << "code " << row.code;
    EXPECT_STRNE(row.name, "") << "code " << row.code;
    // The name that codes outside the table get.
    EXPECT_STRNE(row.name, "UNKNOWN") << "code " << row.code;
    if (row.text) EXPECT_STRNE(row.text, "") << "code " << row.code;
  }
}

TEST(KnownErrors, ACodeOutsideTheTableIsNamedUnknownAndTextedByItsSignedNumber) {
  for (int32_t code : {0, -5, 4242, INT32_MIN, INT32_MAX}) {
    ASSERT_FALSE(InTable(code)) << "code " << code << " is in the table: this case needs another";
    ErrorText text;
    FormatSystemError("Op (Call)", code, text);
    EXPECT_EQ(std::string(text), "Op (Call): Unknown error code " + std::to_string(code));
    EXPECT_STREQ(SystemErrorName(code), "UNKNOWN") << "code " << code;
    EXPECT_EQ(SystemErrorText(code), nullptr) << "code " << code;
  }
}

}  // namespace
