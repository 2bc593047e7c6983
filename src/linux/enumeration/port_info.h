// One port found by the enumeration: eight texts, each empty unless sysfs
// had a value. The field names are the keys of the objects that list hands
// to JavaScript.
#ifndef CORVANE_LINUX_ENUMERATION_PORT_INFO_H_
#define CORVANE_LINUX_ENUMERATION_PORT_INFO_H_

#include <string>

struct PortInfo {
  std::string path;
  std::string manufacturer;
  std::string serialNumber;
  std::string pnpId;
  std::string locationId;
  std::string friendlyName;
  std::string vendorId;
  std::string productId;
};

#endif  // CORVANE_LINUX_ENUMERATION_PORT_INFO_H_
