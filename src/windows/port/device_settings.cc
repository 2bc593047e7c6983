#include "windows/port/device_settings.h"

#include <cstring>

namespace {

// Keywords are lower case; the text is compared for its own length only.
bool IsPrefixOfKeyword(const std::string& text, const char* keyword) {
  if (text.size() > strlen(keyword)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

struct ParityKeyword {
  const char* keyword;
  ParityKind kind;
};
constexpr ParityKeyword kParityKeywords[] = {
    {"none", kParityNone}, {"even", kParityEven}, {"mark", kParityMark}, {"odd", kParityOdd}, {"space", kParitySpace},
};

struct RtsKeyword {
  const char* keyword;
  RtsMode mode;
};
constexpr RtsKeyword kRtsKeywords[] = {{"enable", kRtsEnable}, {"handshake", kRtsHandshake}, {"toggle", kRtsToggle}};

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

BYTE WindowsParity(ParityKind parity) {
  switch (parity) {
    case kParityOdd: return ODDPARITY;
    case kParityEven: return EVENPARITY;
    case kParityMark: return MARKPARITY;
    case kParitySpace: return SPACEPARITY;
    case kParityNone: break;
  }
  return NOPARITY;
}

BYTE WindowsStopBits(StopBitsKind stopBits) {
  switch (stopBits) {
    case kStopBitsOneAndHalf: return ONE5STOPBITS;
    case kStopBitsTwo: return TWOSTOPBITS;
    case kStopBitsOne: break;
  }
  return ONESTOPBIT;
}

}  // namespace

ParityKind ParityFromText(const std::string& text) {
  for (const ParityKeyword& row : kParityKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.kind;
  }
  return kParityNone;
}

RtsMode RtsModeFromText(const std::string& text) {
  for (const RtsKeyword& row : kRtsKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.mode;
  }
  return kRtsHandshake;
}

StopBitsKind StopBitsFromNumber(double stopBits) {
  if (stopBits > 1.4 && stopBits < 1.6) return kStopBitsOneAndHalf;
  if (stopBits == 2) return kStopBitsTwo;
  return kStopBitsOne;
}

uint32_t DcbFlagsWord(uint32_t current, const ConnectionOptions& options) {
  uint32_t word = (current & ~kFlowControlBits) | kBinary;
  if (options.hupcl) word |= kDtrControlEnable;
  if (options.xon) word |= kOutX;
  if (options.xoff) word |= kInX;
  if (options.rtscts) word |= kOutxCtsFlow | (static_cast<uint32_t>(options.rtsMode) << kRtsControlShift);
  return word;
}

void ApplyConnectionOptions(const ConnectionOptions& options, DCB& dcb) {
  dcb.BaudRate = static_cast<DWORD>(options.baudRate);
  dcb.ByteSize = static_cast<BYTE>(options.dataBits);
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
  if (kPrefixLength + path.size() >= kDeviceNameSize) return false;
  memcpy(deviceName, kPrefix, kPrefixLength);
  memcpy(deviceName + kPrefixLength, path.c_str(), path.size() + 1);
  return true;
}
