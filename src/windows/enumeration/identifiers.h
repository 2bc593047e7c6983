// The text rules of the enumeration, apart from the platform calls that feed
// them. Both search with exact case.
#ifndef CORVANE_WINDOWS_ENUMERATION_IDENTIFIERS_H_
#define CORVANE_WINDOWS_ENUMERATION_IDENTIFIERS_H_

#include <optional>
#include <string>
#include <string_view>

// The identifier after the first occurrence of marker ("VID_" or "PID_") in
// an instance ID: the (at most) four code units that follow it, taken as they
// are, or nothing when the marker does not occur. Present but empty when the
// instance ID ends right after the marker.
std::optional<std::u16string> IdentifierAfter(std::u16string_view instanceId, std::u16string_view marker);

// A port is kept when "COM" occurs anywhere in its name.
bool IsComPortName(std::u16string_view portName);

#endif  // CORVANE_WINDOWS_ENUMERATION_IDENTIFIERS_H_
