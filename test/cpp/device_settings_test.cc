#include "windows/port/device_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The word has the layout of the DCB's bit fields. In the second row 0x2015 is RTS handshake
// (0x2000), DTR enabled for hupcl (0x10), CTS flow (0x4) and fBinary (0x1). In the third, 0x7FFF
// becomes 0x4FC3: the CTS, DSR, DTR and RTS fields are cleared, the others stay.
TEST(DcbFlagsWord, Examples) {
  struct Case {
    uint32_t current;
    bool hupcl, xon, xoff, rtscts;
    RtsMode rtsMode;
    uint32_t expected;
  } cases[] = {
      {0x0001, false, false, false, false, RtsMode::kHandshake, 0x0001},
      {0x0001, true, false, false, true, RtsMode::kHandshake, 0x2015},
      {0x7FFF, false, true, true, false, RtsMode::kHandshake, 0x4FC3},
      {0x0000, true, false, false, true, RtsMode::kToggle, 0x3015},
      {0x1011, false, false, false, true, RtsMode::kEnable, 0x1005},
      // Without rtscts the mode is not looked at.
      {0x3001, false, false, false, false, RtsMode::kToggle, 0x0001},
      // The bits above fAbortOnError are the driver's and stay.
      {0xFFFF8000, false, false, false, false, RtsMode::kHandshake, 0xFFFF8001},
  };
  for (const Case& c : cases) {
    LineOptions options;
    options.hupcl = c.hupcl;
    options.xon = c.xon;
    options.xoff = c.xoff;
    options.rtscts = c.rtscts;
    options.rtsMode = c.rtsMode;
    EXPECT_EQ(DcbFlagsWord(c.current, options), c.expected) << std::hex << "F 0x" << c.current;
  }
}

TEST(ApplyLineOptions, WritesTheLineFieldsAndKeepsTheRest) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  dcb.fParity = 1;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 2048;
  dcb.XonChar = 0x11;
  LineOptions options;
  options.baudRate = -1;
  options.dataBits = 264;
  options.parity = Parity::kSpace;
  options.stopBits = StopBits::kOneAndHalf;
  options.rtscts = true;
  options.rtsMode = RtsMode::kToggle;
  ApplyLineOptions(options, dcb);
  EXPECT_EQ(dcb.BaudRate, 4294967295u);
  EXPECT_EQ(dcb.ByteSize, 255);  // refused by the system, not wrapped to 8
  EXPECT_EQ(dcb.Parity, SPACEPARITY);
  EXPECT_EQ(dcb.StopBits, ONE5STOPBITS);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
  EXPECT_EQ(dcb.fParity, 1u);
  EXPECT_EQ(dcb.fAbortOnError, 1u);
  EXPECT_EQ(dcb.XonLim, 2048);
  EXPECT_EQ(dcb.XonChar, 0x11);
}

TEST(MakeDeviceName, PrefixAndWholePath) {
  struct Case {
    std::string path;
    const char* expected;  // null: refused
  } cases[] = {
      {"COM3", "\\\\.\\COM3"},
      {"COM10", "\\\\.\\COM10"},
      {"COM123456789", "\\\\.\\COM123456789"},  // a longer name is kept whole
      {"\\\\.\\COM3", "\\\\.\\\\\\.\\COM3"},
      {"", "\\\\.\\"},
      {std::string("COM3\0COM4", 9), nullptr},
      {std::string(1020, 'A'), nullptr},  // the prefix and the zero would not fit
  };
  for (const Case& c : cases) {
    char name[kDeviceNameSize];
    bool made = MakeDeviceName(c.path, name);
    EXPECT_EQ(made, c.expected != nullptr) << c.path.size() << " bytes";
    // The name is read only when it was made; after a refusal the buffer may never have been
    // written.
    if (made && c.expected) EXPECT_STREQ(name, c.expected);
  }
  // The longest path that fits: 1019 bytes and 4 of prefix make 1023, which leaves one for the
  // terminating zero.
  char name[kDeviceNameSize];
  ASSERT_TRUE(MakeDeviceName(std::string(1019, 'A'), name));
  EXPECT_EQ(std::string(name).size(), 1023u);
}

}  // namespace
