#include "windows/enumeration/device_walk.h"

#include <optional>

#include "windows/enumeration/identifiers.h"
#include "windows/enumeration/owned_handles.h"
#include "windows/enumeration/usb_serial_number.h"
#include "windows/enumeration/wide_text.h"

namespace {

// GUID_DEVCLASS_PORTS: COM and LPT ports.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// One buffer serves in turn for the instance ID, the properties and the port
// name; each text is copied out before the next read.
constexpr DWORD kTextUnits = 1000;
using TextBuffer = WCHAR[kTextUnits];

// The instance ID, or nothing when it cannot be read or does not fit.
std::optional<std::u16string> ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device, TextBuffer& buffer) {
  DWORD required = 0;
  if (!SetupDiGetDeviceInstanceIdW(set, device, buffer, kTextUnits, &required)) return std::nullopt;
  // The required size counts the terminator; without one, the buffer's end bounds the text.
  size_t units = required > 0 && required < kTextUnits ? required : kTextUnits;
  return TextFromWide(buffer, units);
}

// A device property as text; empty when the device does not have it or it
// does not fit.
std::u16string ReadProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, TextBuffer& buffer) {
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                         sizeof(TextBuffer), &size)) {
    return {};
  }
  return TextFromWideBytes(buffer, size, sizeof(TextBuffer));
}

// The "PortName" of the device's hardware key, or nothing when there is no
// key, no such value or it does not fit.
std::optional<std::u16string> ReadPortName(HDEVINFO set, SP_DEVINFO_DATA* device, TextBuffer& buffer) {
  RegistryKey hardwareKey(SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
  if (!hardwareKey.IsOpen()) return std::nullopt;
  DWORD size = sizeof(TextBuffer);
  if (RegQueryValueExW(hardwareKey.Get(), L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return TextFromWideBytes(buffer, size, sizeof(TextBuffer));
}

// The device step: fills port and says whether the device is kept.
bool ReadPort(HDEVINFO set, SP_DEVINFO_DATA* device, TextBuffer& buffer, PortInfo& port) {
  std::optional<std::u16string> instanceId = ReadInstanceId(set, device, buffer);
  if (!instanceId) return false;
  std::optional<std::u16string> vendorId = IdentifierAfter(*instanceId, u"VID_");
  std::optional<std::u16string> productId = IdentifierAfter(*instanceId, u"PID_");
  // Looked up for every device with both identifiers, before the port-name
  // test may drop it.
  port.serialNumber = LookupUsbSerialNumber(vendorId, productId, set, device);
  port.locationId = ReadProperty(set, device, SPDRP_LOCATION_INFORMATION, buffer);
  port.friendlyName = ReadProperty(set, device, SPDRP_FRIENDLYNAME, buffer);
  port.manufacturer = ReadProperty(set, device, SPDRP_MFG, buffer);

  std::optional<std::u16string> portName = ReadPortName(set, device, buffer);
  if (!portName || !IsComPortName(*portName)) return false;
  port.path = std::move(*portName);
  port.pnpId = std::move(*instanceId);
  port.vendorId = vendorId.value_or(u"");
  port.productId = productId.value_or(u"");
  return true;
}

}  // namespace

ListFailure CollectPorts(std::vector<PortInfo>& ports) {
  DeviceInfoSet set(SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE));
  if (!set.IsOpen()) return {static_cast<int32_t>(GetLastError()), "Listing ports (SetupDiGetClassDevs)"};
  TextBuffer buffer;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    // Past the last device this fails with ERROR_NO_MORE_ITEMS; any other
    // failure ends the walk too, so that it cannot go on without end.
    if (!SetupDiEnumDeviceInfo(set.Get(), index, &device)) {
      DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_ITEMS) return {};
      return {static_cast<int32_t>(code), "Listing ports (SetupDiEnumDeviceInfo)"};
    }
    PortInfo port;
    if (ReadPort(set.Get(), &device, buffer, port)) ports.push_back(std::move(port));
  }
}
