/*
 * Splits a uevent into its header and its fields in one pass over the bytes, keeping four keys and
 * skipping the rest.
 */
#include "linux/events/uevent.h"

#include <cstring>

bool ParseUevent(const char* message, size_t length, Uevent& uevent) {
  uevent = Uevent();
  const char* end = message + length;
  const char* header = message;
  const char* headerEnd = static_cast<const char*>(memchr(header, '\0', length));
  if (!headerEnd) headerEnd = end;
  // "add@/devices/..."; "libudev" has no '@'.
  if (!memchr(header, '@', static_cast<size_t>(headerEnd - header))) return false;
  // Starts on the header's zero byte, which the first branch skips; without one, headerEnd is end
  // and no field is read.
  for (const char* field = headerEnd; field < end;) {
    if (*field == '\0') {
      ++field;
      continue;
    }
    const char* fieldEnd = static_cast<const char*>(memchr(field, '\0', static_cast<size_t>(end - field)));
    if (!fieldEnd) fieldEnd = end;
    std::string text(field, fieldEnd);
    // Only the first '=' splits: "DEVNAME=a=b" gives the value "a=b".
    size_t equals = text.find('=');
    if (equals != std::string::npos) {
      std::string key = text.substr(0, equals);
      std::string value = text.substr(equals + 1);
      if (key == "ACTION")
        uevent.action = value;
      else if (key == "SUBSYSTEM")
        uevent.subsystem = value;
      else if (key == "DEVNAME")
        uevent.devname = value;
      else if (key == "DEVPATH")
        uevent.devpath = value;
    }
    field = fieldEnd;
  }
  // An empty devname passes: the device source then takes the last part of devpath.
  return !uevent.action.empty() && !uevent.devpath.empty();
}
