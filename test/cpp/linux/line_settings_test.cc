#include "linux/port/line_settings.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The flow control flags and hupcl keep the defaults of LineOptions; a test that needs them sets
// them afterwards.
LineOptions Options(int32_t baudRate, int32_t dataBits, Parity parity = Parity::kNone,
                    StopBits stopBits = StopBits::kOne) {
  LineOptions options;
  options.baudRate = baudRate;
  options.dataBits = dataBits;
  options.parity = parity;
  options.stopBits = stopBits;
  return options;
}

// Settings as a terminal might have them before open: cooked, 9600, 7E2.
struct termios2 Cooked() {
  struct termios2 settings = {};
  settings.c_iflag = ICRNL | IXON | BRKINT;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ICANON | ECHO | ISIG;
  // B9600 is stored twice, the second time shifted into the input rate field (CIBAUD), so that a
  // test can see both rate fields replaced. PARENB without PARODD is even parity.
  settings.c_cflag = B9600 | CS7 | PARENB | CSTOPB | HUPCL | CRTSCTS | (B9600 << IBSHIFT);
  settings.c_cc[VINTR] = 3;
  return settings;
}

}  // namespace

TEST(LineSettings, CharacterSizeParityAndStopBits) {
  struct Row {
    LineOptions options;
    tcflag_t expected;  // under CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
  };
  // Cooked() already has CS7, PARENB and CSTOPB set, so the first row passes only if all three are
  // cleared. Mark and space both need CMSPAR; PARODD tells them apart, set for mark and clear for
  // space.
  const Row rows[] = {
      {Options(9600, 5), CS5},
      {Options(9600, 6, Parity::kEven), CS6 | PARENB},
      {Options(9600, 7, Parity::kOdd), CS7 | PARENB | PARODD},
      {Options(9600, 8, Parity::kMark), CS8 | PARENB | PARODD | CMSPAR},
      {Options(9600, 8, Parity::kSpace, StopBits::kTwo), CS8 | PARENB | CMSPAR | CSTOPB},
  };
  const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  for (const Row& row : rows) {
    struct termios2 settings = Cooked();
    ASSERT_EQ(ApplyLineOptions(row.options, settings), 0);
    EXPECT_EQ(settings.c_cflag & mask, row.expected) << "data bits " << row.options.dataBits;
  }
}

TEST(LineSettings, RawModeAnyRateThroughBotherAndFlowControl) {
  LineOptions options = Options(250000, 8);
  options.xon = options.xany = options.rtscts = true;
  struct termios2 settings = Cooked();
  ASSERT_EQ(ApplyLineOptions(options, settings), 0);
  EXPECT_EQ(settings.c_iflag, static_cast<tcflag_t>(PARMRK | INPCK | IXON | IXANY)) << "line errors marked, no break ignored";
  EXPECT_EQ(settings.c_oflag, 0u);
  EXPECT_EQ(settings.c_lflag, 0u);
  EXPECT_EQ(settings.c_cflag & (CBAUD | CIBAUD), static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(settings.c_ospeed, 250000u);
  EXPECT_EQ(settings.c_ispeed, 250000u);
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD | CRTSCTS | HUPCL), static_cast<tcflag_t>(CLOCAL | CREAD | CRTSCTS));
  EXPECT_EQ(settings.c_cc[VINTR], 3) << "control characters stay";
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
}

TEST(LineSettings, RefusesWhatNoDeviceTakesAndLeavesTheSettings) {
  const LineOptions rows[] = {Options(9600, 4), Options(9600, 9), Options(0, 8), Options(-1, 8)};
  for (const LineOptions& options : rows) {
    struct termios2 settings = Cooked();
    EXPECT_EQ(ApplyLineOptions(options, settings), EINVAL) << options.baudRate << " " << options.dataBits;
    EXPECT_EQ(settings.c_cflag, Cooked().c_cflag);
  }
  struct termios2 settings = Cooked();
  EXPECT_EQ(ApplyBaudRate(0, settings), EINVAL);
  EXPECT_EQ(ApplyBaudRate(31250, settings), 0);
  // The rate fields are masked out on both sides, since 31250 has just changed them; character
  // size, parity, stop bits and flow control must be as before.
  EXPECT_EQ(settings.c_cflag & ~(CBAUD | CIBAUD), Cooked().c_cflag & ~(CBAUD | CIBAUD)) << "the rate alone";
}

// The values named come from the settings written, and an empty text means that everything was
// taken. A rate may be off by up to 3%, here 7500: 257500 passes, while 242400, off by 7600, is
// reported. When several settings differ only the first is named: the pty row loses both data bits
// and parity, and gives "dataBits 7".
TEST(LineSettings, NamesTheFirstSettingThatDidNotReadBack) {
  LineOptions options = Options(250000, 7, Parity::kOdd, StopBits::kTwo);
  options.rtscts = options.xoff = true;
  struct termios2 written = Cooked();
  ASSERT_EQ(ApplyLineOptions(options, written), 0);
  struct Row {
    const char* change;
    void (*readBack)(struct termios2&);
    const char* expected;
  };
  const Row rows[] = {
      {"as written", [](struct termios2&) {}, ""},
      {"rounded 2% down", [](struct termios2& s) { s.c_ospeed = 245000; }, ""},
      {"rounded 3% up", [](struct termios2& s) { s.c_ospeed = 257500; }, ""},
      {"another rate", [](struct termios2& s) { s.c_ospeed = 9600; }, "baudRate 250000 (it reads back 9600)"},
      {"just past 3%", [](struct termios2& s) { s.c_ospeed = 242400; }, "baudRate 250000 (it reads back 242400)"},
      {"8 bits, no parity (a pty)", [](struct termios2& s) { s.c_cflag = (s.c_cflag & ~(CSIZE | PARENB)) | CS8; },
       "dataBits 7"},
      {"no parity", [](struct termios2& s) { s.c_cflag &= ~PARENB; }, "parity 'odd'"},
      {"even for odd", [](struct termios2& s) { s.c_cflag &= ~PARODD; }, "parity 'odd'"},
      {"mark for odd", [](struct termios2& s) { s.c_cflag |= CMSPAR; }, "parity 'odd'"},
      {"one stop bit", [](struct termios2& s) { s.c_cflag &= ~CSTOPB; }, "stopBits 2"},
      {"no rtscts", [](struct termios2& s) { s.c_cflag &= ~CRTSCTS; }, "rtscts true"},
      {"ixon added", [](struct termios2& s) { s.c_iflag |= IXON; }, "xon false"},
      {"no ixoff", [](struct termios2& s) { s.c_iflag &= ~IXOFF; }, "xoff true"},
      {"hupcl added", [](struct termios2& s) { s.c_cflag |= HUPCL; }, "hupcl false"},
      {"control characters changed", [](struct termios2& s) { s.c_cc[VINTR] = 0; }, ""},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's change doesn't carry over into the next.
    struct termios2 readBack = written;
    row.readBack(readBack);
    EXPECT_EQ(SettingNotTaken(written, readBack), row.expected) << row.change;
  }
  // Without parity its kind is not compared: a pty keeps PARODD without PARENB.
  struct termios2 none = Cooked();
  ASSERT_EQ(ApplyLineOptions(Options(9600, 8), none), 0);
  struct termios2 readBack = none;
  readBack.c_cflag |= PARODD | CMSPAR;
  EXPECT_EQ(SettingNotTaken(none, readBack), "");
  // With PARENB on, the kind bits left from above count, and parity that was never asked for is
  // reported.
  readBack.c_cflag |= PARENB;
  EXPECT_EQ(SettingNotTaken(none, readBack), "parity 'none'");
}
