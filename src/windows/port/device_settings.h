// The pure rules that turn a port's line options into a DCB, and its path
// into a device name.
#ifndef CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_
#define CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/line_options.h"
#include "windows/windows_api.h"

// The DCB flags word after the options: the flow-control and line-control
// fields replaced, every other bit as the device had it.
uint32_t DcbFlagsWord(uint32_t current, const LineOptions& options);
// Writes rate, character size, parity, stop bits and flags into a DCB that
// GetCommState filled; every other field stays.
void ApplyLineOptions(const LineOptions& options, DCB& dcb);

constexpr size_t kDeviceNameSize = 1024;
// "\\.\" followed by the whole path. False, with nothing written, when the
// path holds a zero character or the name would not fit kDeviceNameSize: a
// cut name could open another device than the one the caller named.
bool MakeDeviceName(const std::string& path, char (&deviceName)[kDeviceNameSize]);

#endif  // CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_
