// The line settings of a port and the pure rules that turn them into the
// kernel's termios2 record.
//
// termios2 and BOTHER come from the kernel's own termbits header, which
// defines struct termios differently from <termios.h>: a file that includes
// this header includes neither <termios.h> nor uv.h (which includes it).
#ifndef CORVANE_LINUX_PORT_LINE_SETTINGS_H_
#define CORVANE_LINUX_PORT_LINE_SETTINGS_H_

#include <asm/termbits.h>

#include <cstdint>
#include <string>

enum class Parity { kNone, kEven, kMark, kOdd, kSpace };
enum class StopBits { kOne, kOneAndHalf, kTwo };
enum class RtsMode { kEnable, kHandshake, kToggle };

struct LineOptions {
  int32_t baudRate = 0;
  int32_t dataBits = 0;
  Parity parity = Parity::kNone;
  StopBits stopBits = StopBits::kOne;
  bool rtscts = false;
  RtsMode rtsMode = RtsMode::kHandshake;
  bool xon = false;
  bool xoff = false;
  bool xany = false;
  bool hupcl = false;
  bool lock = false;
};

// As on Windows: a keyword matches when the text is a prefix of it, ignoring
// ASCII case; the first matching keyword wins, so the empty text picks the
// first one. Texts that match nothing give none and handshake.
Parity ParityFromText(const std::string& text);
RtsMode RtsModeFromText(const std::string& text);
// More than 1.4 and less than 1.6: one and a half; exactly 2: two; else one.
StopBits StopBitsFromNumber(double stopBits);

// Raw mode with the options' rate, character size, parity, stop bits and
// flow control; the control characters stay as the device had them. Returns
// 0, or EINVAL (and leaves settings unchanged) for a rate below 1 or a
// character size outside 5 to 8. 1.5 stop bits are the caller's to refuse.
int ApplyLineOptions(const LineOptions& options, struct termios2& settings);

// Sets the rate alone, through BOTHER, so that any rate the driver takes
// reads back as itself. Returns 0, or EINVAL for a rate below 1.
int ApplyBaudRate(int32_t baudRate, struct termios2& settings);

// The terminal's settings through TCGETS2 and TCSETS2. Where the system
// lacks them (qemu-user answers ENOSYS), the older TCGETS and TCSETS carry
// the same fields but a standard rate only: another rate fails with EINVAL.
// Each returns 0 or the error code.
int ReadTerminalSettings(int fd, struct termios2& settings);
int WriteTerminalSettings(int fd, const struct termios2& settings);

// The standard rate code (B9600, ...) for a rate, or 0 for none; and back.
tcflag_t StandardRateCode(speed_t rate);
speed_t RateOfStandardCode(tcflag_t code);

#endif  // CORVANE_LINUX_PORT_LINE_SETTINGS_H_
