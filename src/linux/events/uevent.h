// A kernel uevent as NETLINK_KOBJECT_UEVENT delivers it to multicast group 1:
// "ACTION@DEVPATH", a zero byte, then "KEY=VALUE" fields each ending in a
// zero byte. udev's own messages (group 2) begin with "libudev" and are not
// kernel uevents.
#ifndef CORVANE_LINUX_EVENTS_UEVENT_H_
#define CORVANE_LINUX_EVENTS_UEVENT_H_

#include <cstddef>
#include <string>

struct Uevent {
  std::string action;     // ACTION: "add", "remove", "change", "bind", ...
  std::string subsystem;  // SUBSYSTEM: "tty", "usb", ...
  std::string devname;    // DEVNAME: the node below /dev ("ttyUSB0"); empty without one
  std::string devpath;    // DEVPATH: below /sys
};

// False for a message that is not a kernel uevent (udev's, or one without
// ACTION or DEVPATH); values end at the message's end even without their
// zero byte.
bool ParseUevent(const char* message, size_t length, Uevent& uevent);

#endif  // CORVANE_LINUX_EVENTS_UEVENT_H_
