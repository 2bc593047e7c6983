// The serial number of a port, found through the container ID that Windows
// gives alike to every device node of one physical device.
#ifndef CORVANE_WINDOWS_ENUMERATION_USB_SERIAL_NUMBER_H_
#define CORVANE_WINDOWS_ENUMERATION_USB_SERIAL_NUMBER_H_

#include <optional>
#include <string>

#include "windows/windows_api.h"

// Returns the name of the first instance key under
// HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_<vendorId>&PID_<productId>
// whose "ContainerID" value equals the device's container ID in its braced,
// upper-case text form, compared exactly. Every failure is quiet and gives
// the empty text; the registry is not touched unless both identifiers are
// present. Worker thread; every key it opens is closed before it returns.
std::u16string LookupUsbSerialNumber(const std::optional<std::u16string>& vendorId,
                                     const std::optional<std::u16string>& productId, HDEVINFO set,
                                     SP_DEVINFO_DATA* device);

#endif  // CORVANE_WINDOWS_ENUMERATION_USB_SERIAL_NUMBER_H_
