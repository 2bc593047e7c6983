// One port found by the enumeration: eight texts of UTF-16 code units, each
// empty unless the walk filled it. The field names are the keys of the
// objects that list hands to JavaScript.
#ifndef CORVANE_WINDOWS_ENUMERATION_PORT_INFO_H_
#define CORVANE_WINDOWS_ENUMERATION_PORT_INFO_H_

#include <string>

struct PortInfo {
  std::u16string path;
  std::u16string manufacturer;
  std::u16string serialNumber;
  std::u16string pnpId;
  std::u16string locationId;
  std::u16string friendlyName;
  std::u16string vendorId;
  std::u16string productId;
};

#endif  // CORVANE_WINDOWS_ENUMERATION_PORT_INFO_H_
