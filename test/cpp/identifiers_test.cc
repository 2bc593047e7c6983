#include "windows/enumeration/identifiers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A case's text for a failure message: the names here are ASCII.
std::string Printable(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

TEST(IdentifierAfter, FourUnitsAfterTheFirstMarker) {
  struct Case {
    const char16_t* instanceId;
    std::optional<std::u16string> vendor;
  } cases[] = {
      {u"USB\\VID_0403&PID_6001\\A50285BI", u"0403"},
      {u"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", u"0403"},
      {u"USB\\VID_12\\X", u"12\\X"},              // taken as it is, not checked as hex
      {u"USB\\VID_", u""},                        // present but empty at the end
      {u"USB\\VID_AB", u"AB"},                    // fewer than four units left
      {u"USB\\VID_1111&VID_2222", u"1111"},       // the first occurrence
      {u"USB\\vid_0403&PID_6001", std::nullopt},  // exact case
      {u"ACPI\\PNP0501\\1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentifierAfter(c.instanceId, u"VID_"), c.vendor) << Printable(c.instanceId);
  }
}

TEST(IsComPortName, COMAnywhereInTheName) {
  struct Case {
    const char16_t* name;
    bool kept;
  } cases[] = {{u"COM3", true}, {u"XCOM12", true}, {u"com3", false}, {u"LPT1", false}, {u"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsComPortName(c.name), c.kept) << '"' << Printable(c.name) << '"';
}

}  // namespace
