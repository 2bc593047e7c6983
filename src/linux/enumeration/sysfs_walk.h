// The serial ports as sysfs describes them: every entry of /sys/class/tty
// with a device behind it, apart from the placeholders that the 8250 driver
// registers on the platform bus without hardware; for a port of a USB
// interface the identity of its USB device, and the name of its
// /dev/serial/by-id link. Sorted by path. Unreadable values stay empty.
#ifndef CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_
#define CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_

#include <vector>

#include "linux/enumeration/port_info.h"

std::vector<PortInfo> CollectPorts();

#endif  // CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_
