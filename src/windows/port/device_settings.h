// The line settings of a port and the pure rules that turn them into a DCB
// and a device name.
#ifndef CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_
#define CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "windows/windows_api.h"

enum ParityKind : int32_t { kParityNone = 1, kParityMark = 2, kParityEven = 3, kParityOdd = 4, kParitySpace = 5 };
enum StopBitsKind : int32_t { kStopBitsOne = 1, kStopBitsOneAndHalf = 2, kStopBitsTwo = 3 };
enum RtsMode : int32_t { kRtsEnable = 1, kRtsHandshake = 2, kRtsToggle = 3 };

struct ConnectionOptions {
  int32_t baudRate = 0;
  int32_t dataBits = 0;
  ParityKind parity = kParityNone;
  StopBitsKind stopBits = kStopBitsOne;
  bool rtscts = false;
  RtsMode rtsMode = kRtsHandshake;
  bool xon = false;
  bool xoff = false;
  // Windows has no such setting; the option is still read, in its place in
  // the order, because a getter on it runs where callers expect it to.
  bool xany = false;
  bool hupcl = false;
  bool lock = false;
};

// A keyword matches when the text is a prefix of it, ignoring ASCII case; the
// first matching keyword wins, so the empty text picks the first one. Texts
// that match nothing give none and handshake.
ParityKind ParityFromText(const std::string& text);
RtsMode RtsModeFromText(const std::string& text);
// More than 1.4 and less than 1.6: one and a half; exactly 2: two; else one.
StopBitsKind StopBitsFromNumber(double stopBits);

// The DCB flags word after the options: the flow-control and line-control
// fields replaced, every other bit as the device had it.
uint32_t DcbFlagsWord(uint32_t current, const ConnectionOptions& options);
// Writes rate, character size, parity, stop bits and flags into a DCB that
// GetCommState filled; every other field stays.
void ApplyConnectionOptions(const ConnectionOptions& options, DCB& dcb);

constexpr size_t kDeviceNameSize = 1024;
// "\\.\" followed by the whole path. False, with nothing written, when the
// path holds a zero character or the name would not fit kDeviceNameSize: a
// cut name could open another device than the one the caller named.
bool MakeDeviceName(const std::string& path, char (&deviceName)[kDeviceNameSize]);

#endif  // CORVANE_WINDOWS_PORT_DEVICE_SETTINGS_H_
