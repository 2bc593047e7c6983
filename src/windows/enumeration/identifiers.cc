/*
 * Cuts identifiers out of instance IDs and tests port names by plain substring search.
 */
#include "windows/enumeration/identifiers.h"

namespace {

constexpr size_t kIdentifierLength = 4;

}  // namespace

std::optional<std::u16string> IdentifierAfter(std::u16string_view instanceId, std::u16string_view marker) {
  size_t found = instanceId.find(marker);
  if (found == std::u16string_view::npos) return std::nullopt;
  // substr stops at the text's end, so "VID_04" gives "04".
  return std::u16string(instanceId.substr(found + marker.size(), kIdentifierLength));
}

bool IsComPortName(std::u16string_view portName) { return portName.find(u"COM") != std::u16string_view::npos; }
