#include "linux/port/line_settings.h"

#include <cerrno>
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
  Parity parity;
};
constexpr ParityKeyword kParityKeywords[] = {
    {"none", Parity::kNone}, {"even", Parity::kEven}, {"mark", Parity::kMark},
    {"odd", Parity::kOdd},   {"space", Parity::kSpace},
};

struct RtsKeyword {
  const char* keyword;
  RtsMode mode;
};
constexpr RtsKeyword kRtsKeywords[] = {
    {"enable", RtsMode::kEnable}, {"handshake", RtsMode::kHandshake}, {"toggle", RtsMode::kToggle}};

tcflag_t CharacterSize(int32_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Mark and space are a fixed parity bit (CMSPAR): PARODD chooses mark.
tcflag_t ParityFlags(Parity parity) {
  switch (parity) {
    case Parity::kEven: return PARENB;
    case Parity::kOdd: return PARENB | PARODD;
    case Parity::kMark: return PARENB | CMSPAR | PARODD;
    case Parity::kSpace: return PARENB | CMSPAR;
    case Parity::kNone: break;
  }
  return 0;
}

}  // namespace

Parity ParityFromText(const std::string& text) {
  for (const ParityKeyword& row : kParityKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.parity;
  }
  return Parity::kNone;
}

RtsMode RtsModeFromText(const std::string& text) {
  for (const RtsKeyword& row : kRtsKeywords) {
    if (IsPrefixOfKeyword(text, row.keyword)) return row.mode;
  }
  return RtsMode::kHandshake;
}

StopBits StopBitsFromNumber(double stopBits) {
  if (stopBits > 1.4 && stopBits < 1.6) return StopBits::kOneAndHalf;
  if (stopBits == 2) return StopBits::kTwo;
  return StopBits::kOne;
}

int ApplyBaudRate(int32_t baudRate, struct termios2& settings) {
  if (baudRate < 1) return EINVAL;
  // Input speed bits 0: the input runs at the output rate.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER;
  settings.c_ospeed = static_cast<speed_t>(baudRate);
  settings.c_ispeed = static_cast<speed_t>(baudRate);
  return 0;
}

int ApplyLineOptions(const LineOptions& options, struct termios2& settings) {
  if (options.dataBits < 5 || options.dataBits > 8) return EINVAL;
  struct termios2 next = settings;
  if (int code = ApplyBaudRate(options.baudRate, next)) return code;

  next.c_iflag = 0;
  if (options.xon) next.c_iflag |= IXON;
  if (options.xoff) next.c_iflag |= IXOFF;
  if (options.xany) next.c_iflag |= IXANY;
  next.c_oflag = 0;
  next.c_lflag = 0;

  next.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
  next.c_cflag |= CLOCAL | CREAD | CharacterSize(options.dataBits) | ParityFlags(options.parity);
  if (options.stopBits == StopBits::kTwo) next.c_cflag |= CSTOPB;
  if (options.rtscts) next.c_cflag |= CRTSCTS;
  // The kernel lowers DTR at the last close: DTR is up only while open.
  if (options.hupcl) next.c_cflag |= HUPCL;

  // Every read returns what has arrived; the fd is non-blocking anyway.
  next.c_cc[VMIN] = 1;
  next.c_cc[VTIME] = 0;
  settings = next;
  return 0;
}
