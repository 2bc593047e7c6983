#include "windows/port/device_settings.h"

#include <cstring>

namespace {

// Bits of the DCB flags word.
constexpr uint32_t kBinary = 0x0001;
constexpr uint32_t kOutxCtsFlow = 0x0004;
constexpr uint32_t kDtrControlEnable = DTR_CONTROL_ENABLE << 4;
constexpr uint32_t kOutX = 0x0100;
constexpr uint32_t kInX = 0x0200;
constexpr int kRtsControlShift = 12;
// fOutxCtsFlow, fOutxDsrFlow, fDtrControl, fOutX, fInX and fRtsControl.
constexpr uint32_t kFlowControlBits = 0x333C;

// The flags word is the 32-bit field that follows BaudRate.
constexpr size_t kFlagsWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

BYTE WindowsParity(Parity parity) {
  switch (parity) {
    case Parity::kOdd: return ODDPARITY;
    case Parity::kEven: return EVENPARITY;
    case Parity::kMark: return MARKPARITY;
    case Parity::kSpace: return SPACEPARITY;
    case Parity::kNone: break;
  }
  return NOPARITY;
}

BYTE WindowsStopBits(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::kOneAndHalf: return ONE5STOPBITS;
    case StopBits::kTwo: return TWOSTOPBITS;
    case StopBits::kOne: break;
  }
  return ONESTOPBIT;
}

DWORD WindowsRtsControl(RtsMode mode) {
  switch (mode) {
    case RtsMode::kEnable: return RTS_CONTROL_ENABLE;
    case RtsMode::kToggle: return RTS_CONTROL_TOGGLE;
    case RtsMode::kHandshake: break;
  }
  return RTS_CONTROL_HANDSHAKE;
}

// The character size as a DCB holds it. A size that a BYTE cannot hold goes
// as 255, which the system refuses as it refuses any size it does not take:
// a cast would wrap 264 to 8 and open with 8 data bits.
BYTE WindowsByteSize(int32_t dataBits) {
  return dataBits >= 0 && dataBits <= 0xFF ? static_cast<BYTE>(dataBits) : BYTE{0xFF};
}

}  // namespace

// Clearing first makes an option that is not set mean off: without rtscts the RTS field becomes 0,
// RTS_CONTROL_DISABLE. From a current word of 0, hupcl and rtscts with kHandshake give 0x0001 |
// 0x0010 | 0x0004 | 0x2000 = 0x2015.
uint32_t DcbFlagsWord(uint32_t current, const LineOptions& options) {
  uint32_t word = (current & ~kFlowControlBits) | kBinary;
  if (options.hupcl) word |= kDtrControlEnable;
  if (options.xon) word |= kOutX;
  if (options.xoff) word |= kInX;
  if (options.rtscts) word |= kOutxCtsFlow | (WindowsRtsControl(options.rtsMode) << kRtsControlShift);
  return word;
}

void ApplyLineOptions(const LineOptions& options, DCB& dcb) {
  dcb.BaudRate = static_cast<DWORD>(options.baudRate);
  dcb.ByteSize = WindowsByteSize(options.dataBits);
  dcb.Parity = WindowsParity(options.parity);
  dcb.StopBits = WindowsStopBits(options.stopBits);

  unsigned char* flags = reinterpret_cast<unsigned char*>(&dcb) + kFlagsWordOffset;
  uint32_t word;
  memcpy(&word, flags, sizeof word);
  word = DcbFlagsWord(word, options);
  memcpy(flags, &word, sizeof word);
}

bool MakeDeviceName(const std::string& path, char (&deviceName)[kDeviceNameSize]) {
  static const char kPrefix[] = "\\\\.\\";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  if (path.find('\0') != std::string::npos) return false;
  // The comparison keeps one byte for the terminating zero: after the 4-byte prefix a path of 1019
  // bytes fits and one of 1020 is refused.
  if (kPrefixLength + path.size() >= kDeviceNameSize) return false;
  memcpy(deviceName, kPrefix, kPrefixLength);
  memcpy(deviceName + kPrefixLength, path.c_str(), path.size() + 1);
  return true;
}
