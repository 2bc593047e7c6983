// The line options that open reads, and the keyword rules that turn their
// texts and numbers into choices. Each backend maps the choices onto its own
// device settings.
#ifndef CORVANE_FRAME_LINE_OPTIONS_H_
#define CORVANE_FRAME_LINE_OPTIONS_H_

#include <cstdint>
#include <optional>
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
  // Any byte resumes output stopped by XOFF: IXANY on Linux. Windows has no
  // such setting, yet reads the option in its place in the order, because a
  // getter on it runs where callers expect it to.
  bool xany = false;
  bool hupcl = false;
  bool lock = false;
};

// The line options that update changes: each is set only when given, and a
// setting not given stays as the device has it.
struct LineChanges {
  std::optional<int32_t> dataBits;
  std::optional<Parity> parity;
  std::optional<StopBits> stopBits;
  std::optional<bool> rtscts;
  std::optional<bool> xon;
  std::optional<bool> xoff;
};

// A keyword matches when the text is a prefix of it, ignoring ASCII case; the
// first matching keyword wins, so the empty text picks the first one. Texts
// that match nothing give none and handshake.
Parity ParityFromText(const std::string& text);
RtsMode RtsModeFromText(const std::string& text);
// More than 1.4 and less than 1.6: one and a half; exactly 2: two; else one.
StopBits StopBitsFromNumber(double stopBits);

#endif  // CORVANE_FRAME_LINE_OPTIONS_H_
