// The serial ports as sysfs describes them: every entry of /sys/class/tty
// with a device behind it, apart from the placeholders that the 8250 driver
// registers on the platform bus without hardware; for a port of a USB
// interface the identity of its USB device, and the name of its
// /dev/serial/by-id link. Sorted by path. A value that is not there or not
// readable stays empty; but a directory or value that the process has no
// descriptor or memory for (EMFILE, ENFILE, ENOMEM) fails the walk, since a
// list without it would show ports gone or changed that are still there.
#ifndef CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_
#define CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_

#include <vector>

#include "frame/port_list.h"
#include "linux/enumeration/port_info.h"

// Fills ports, or returns the failure that left the walk unread.
ListFailure CollectPorts(std::vector<PortInfo>& ports);

#endif  // CORVANE_LINUX_ENUMERATION_SYSFS_WALK_H_
