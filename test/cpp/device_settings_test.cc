#include "windows/port/device_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DcbFlagsWord, Examples) {
  struct Case {
    uint32_t current;
    bool hupcl, xon, xoff, rtscts;
    RtsMode rtsMode;
    uint32_t expected;
  } cases[] = {
      {0x0001, false, false, false, false, kRtsHandshake, 0x0001},
      {0x0001, true, false, false, true, kRtsHandshake, 0x2015},
      {0x7FFF, false, true, true, false, kRtsHandshake, 0x4FC3},
      {0x0000, true, false, false, true, kRtsToggle, 0x3015},
      {0x1011, false, false, false, true, kRtsEnable, 0x1005},
      // Without rtscts the mode is not looked at.
      {0x3001, false, false, false, false, kRtsToggle, 0x0001},
      // The bits above fAbortOnError are the driver's and stay.
      {0xFFFF8000, false, false, false, false, kRtsHandshake, 0xFFFF8001},
  };
  for (const Case& c : cases) {
    ConnectionOptions options;
    options.hupcl = c.hupcl;
    options.xon = c.xon;
    options.xoff = c.xoff;
    options.rtscts = c.rtscts;
    options.rtsMode = c.rtsMode;
    EXPECT_EQ(DcbFlagsWord(c.current, options), c.expected) << std::hex << "F 0x" << c.current;
  }
}

TEST(ApplyConnectionOptions, WritesTheLineFieldsAndKeepsTheRest) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  dcb.fParity = 1;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 2048;
  dcb.XonChar = 0x11;
  ConnectionOptions options;
  options.baudRate = -1;
  options.dataBits = 264;
  options.parity = kParitySpace;
  options.stopBits = kStopBitsOneAndHalf;
  options.rtscts = true;
  options.rtsMode = kRtsToggle;
  ApplyConnectionOptions(options, dcb);
  EXPECT_EQ(dcb.BaudRate, 4294967295u);
  EXPECT_EQ(dcb.ByteSize, 8);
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

TEST(Keywords, ParityAndRtsMode) {
  struct ParityCase {
    const char* text;
    ParityKind expected;
  } parities[] = {
      {"EVEN", kParityEven},  {"Even", kParityEven},  {"ev", kParityEven},     {"e", kParityEven},
      {"n", kParityNone},     {"NONE", kParityNone},  {"m", kParityMark},      {"MARK", kParityMark},
      {"o", kParityOdd},      {"Odd", kParityOdd},    {"s", kParitySpace},     {"", kParityNone},
      {"markx", kParityNone}, {"evenx", kParityNone}, {"space ", kParityNone}, {"undefined", kParityNone},
  };
  for (const ParityCase& c : parities) EXPECT_EQ(ParityFromText(c.text), c.expected) << '"' << c.text << '"';

  struct RtsCase {
    const char* text;
    RtsMode expected;
  } modes[] = {
      {"TOGGLE", kRtsToggle}, {"", kRtsEnable},        {"rts", kRtsHandshake},
      {"e", kRtsEnable},      {"Hand", kRtsHandshake}, {"undefined", kRtsHandshake},
  };
  for (const RtsCase& c : modes) EXPECT_EQ(RtsModeFromText(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StopBitsFromNumber, Ranges) {
  struct Case {
    double value;
    StopBitsKind expected;
  } cases[] = {
      {1.5, kStopBitsOneAndHalf}, {1.45, kStopBitsOneAndHalf}, {1.4, kStopBitsOne}, {1.6, kStopBitsOne},
      {2, kStopBitsTwo},          {3, kStopBitsOne},           {1, kStopBitsOne},   {0.0 / 0.0, kStopBitsOne},
  };
  for (const Case& c : cases) EXPECT_EQ(StopBitsFromNumber(c.value), c.expected) << c.value;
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
    if (made && c.expected) EXPECT_STREQ(name, c.expected);
  }
  char name[kDeviceNameSize];
  ASSERT_TRUE(MakeDeviceName(std::string(1019, 'A'), name));
  EXPECT_EQ(std::string(name).size(), 1023u);
}

}  // namespace
