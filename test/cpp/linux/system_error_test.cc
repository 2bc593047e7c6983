#include "frame/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(LinuxSystemError, EveryCodeOfTheTableAndOthersByNumber) {
  struct Row {
    int32_t code;
    const char* expected;
  };
  const Row rows[] = {
      {ENOENT, "Opening /dev/ttyUSB0: No such file or directory"},
      {EACCES, "Opening /dev/ttyUSB0: Permission denied"},
      {EBUSY, "Opening /dev/ttyUSB0: Device or resource busy"},
      {EAGAIN, "Opening /dev/ttyUSB0: Resource temporarily unavailable"},
      {EBADF, "Opening /dev/ttyUSB0: Bad file descriptor"},
      {EINVAL, "Opening /dev/ttyUSB0: Invalid argument"},
      {EIO, "Opening /dev/ttyUSB0: Input/output error"},
      {ENXIO, "Opening /dev/ttyUSB0: No such device or address"},
      {ENODEV, "Opening /dev/ttyUSB0: No such device"},
      {ENOTTY, "Opening /dev/ttyUSB0: Inappropriate ioctl for device"},
      {ECANCELED, "Opening /dev/ttyUSB0: Operation canceled"},
      {EMFILE, "Opening /dev/ttyUSB0: Too many open files"},
      {ENAMETOOLONG, "Opening /dev/ttyUSB0: File name too long"},
      {EHOSTDOWN, "Opening /dev/ttyUSB0: Unknown error code 112"},
      {0, "Opening /dev/ttyUSB0: Unknown error code 0"},
      {-5, "Opening /dev/ttyUSB0: Unknown error code -5"},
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
  EXPECT_STREQ(SystemErrorName(EHOSTDOWN), "UNKNOWN");
  EXPECT_STREQ(SystemErrorName(0), "UNKNOWN");
}

TEST(LinuxSystemError, ALongLabelIsCutToTheBuffer) {
  std::string label(2000, 'x');
  ErrorText text;
  FormatSystemError(label.c_str(), EIO, text);
  EXPECT_EQ(std::string(text), std::string(kErrorTextSize - 1, 'x'));
}
