// The walk over the present devices of the Ports setup class.
#ifndef CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_
#define CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_

#include <vector>

#include "frame/port_list.h"
#include "windows/enumeration/port_info.h"

// Appends one record per device whose port name contains "COM", in the order
// of the member indexes. A device that cannot be read is passed over and a
// property that cannot be read stays empty; but a device set that cannot be
// made or walked to its end fails the walk, with the call's code, since a
// list without it would show ports gone that are still there. Worker thread;
// the set and every key are released before it returns, also when it throws
// (out of memory).
ListFailure CollectPorts(std::vector<PortInfo>& ports);

#endif  // CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_
