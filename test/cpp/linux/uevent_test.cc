#include "linux/events/uevent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A literal with its zero bytes, less the one that ends it.
template <size_t N>
std::string Message(const char (&text)[N]) {
  return std::string(text, N - 1);
}

}  // namespace

TEST(Uevent, Table) {
  struct Row {
    const char* what;
    std::string message;
    bool parsed;
    Uevent expected;
  };
  const std::string usbTty = Message("add@/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\0"
                           "ACTION=add\0DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\0"
                           "SUBSYSTEM=tty\0MAJOR=188\0MINOR=0\0DEVNAME=ttyUSB0\0SEQNUM=4242\0");
  const Row rows[] = {
      {"a tty added", usbTty, true,
       {"add", "tty", "ttyUSB0", "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0"}},
      {"the last field without its zero byte",
       Message("remove@/devices/pnp0/00:04/tty/ttyS0\0ACTION=remove\0DEVPATH=/devices/pnp0/00:04/tty/ttyS0\0"
                   "SUBSYSTEM=tty\0DEVNAME=ttyS0"),
       true, {"remove", "tty", "ttyS0", "/devices/pnp0/00:04/tty/ttyS0"}},
      {"a device without a node", Message("bind@/devices/usb1/1-1\0ACTION=bind\0DEVPATH=/devices/usb1/1-1\0SUBSYSTEM=usb\0"),
       true, {"bind", "usb", "", "/devices/usb1/1-1"}},
      {"udev's own message", Message("libudev\0\xfe\xed\xca\xfe" "ACTION=add\0DEVPATH=/x\0"), false, {}},
      {"no ACTION", Message("add@/x\0DEVPATH=/x\0"), false, {}},
      {"a field without '=' is skipped", Message("add@/x\0JUNK\0ACTION=add\0DEVPATH=/x\0"), true, {"add", "", "", "/x"}},
      {"empty", std::string(), false, {}},
  };
  for (const Row& row : rows) {
    Uevent uevent;
    EXPECT_EQ(ParseUevent(row.message.data(), row.message.size(), uevent), row.parsed) << row.what;
    if (!row.parsed) continue;
    EXPECT_EQ(uevent.action, row.expected.action) << row.what;
    EXPECT_EQ(uevent.subsystem, row.expected.subsystem) << row.what;
    EXPECT_EQ(uevent.devname, row.expected.devname) << row.what;
    EXPECT_EQ(uevent.devpath, row.expected.devpath) << row.what;
  }
}
