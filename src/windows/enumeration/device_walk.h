// The walk over the present devices of the Ports setup class.
#ifndef CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_
#define CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_

#include <vector>

#include "windows/enumeration/port_info.h"

// Appends one record per device whose port name contains "COM", in the order
// of the member indexes. Reports nothing: a device that cannot be read is
// passed over, a property that cannot be read stays empty, and a device set
// that cannot be created gives no records. Worker thread; the set and every
// key are released before it returns, also when it throws (out of memory).
void CollectPorts(std::vector<PortInfo>& ports);

#endif  // CORVANE_WINDOWS_ENUMERATION_DEVICE_WALK_H_
