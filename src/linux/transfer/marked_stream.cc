/*
 * Turns device reads into data and errors in stream order. Read passes plain bytes straight
 * through; otherwise Keep appends the decoded data to held and queues each error with the index in
 * held that it comes before, and later reads use these up before the device is read again. Gather
 * fills the same store ahead of the reads. The counters are compared after a device read, because
 * their growth helps to name its marks.
 */
#include "linux/transfer/marked_stream.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/line_error_codes.h"
#include "linux/port/line_settings.h"

int32_t MarkCode(uint8_t x, LineCounts& untold, bool counted, bool parityChecked) {
  if (counted) {
    // A zero byte need not be a break: with brk 0 and parity 1 untold, x = 0 takes the parity
    // count and gives kParityError.
    if (x == 0 && untold.brk > 0) return --untold.brk, kBreakReceived;
    if (untold.frame > 0) return --untold.frame, kFramingError;
    if (untold.parity > 0) return --untold.parity, kParityError;
  }
  if (x == 0) return kBreakReceived;
  return parityChecked ? kParityError : kFramingError;
}

int MarkedStream::ReadDevice(int fd, uint8_t* out, size_t room, size_t& count) {
  for (;;) {
    ssize_t got = read(fd, out, room);
    if (got > 0) {
      count = static_cast<size_t>(got);
      return 0;
    }
    // End of file on a terminal: the other end or the device has gone.
    if (got == 0) return EIO;
    if (errno != EINTR) return errno;
  }
}

LineCounts MarkedStream::CountsGrown(int fd) {
  LineCounts grown;
  if (counters == Counters::kNone) return grown;
  struct serial_icounter_struct now = {};
  if (ioctl(fd, TIOCGICOUNT, &now) != 0) {
    // A driver without counters (ENOTTY, EINVAL) is not asked again.
    counters = Counters::kNone;
    return grown;
  }
  LineCounts current;
  current.frame = now.frame;
  current.parity = now.parity;
  current.brk = now.brk;
  current.overrun = now.overrun;
  current.bufOverrun = now.buf_overrun;
  // The first successful call only sets the baseline and reports no growth; after it, a frame
  // count going from 5 to 7 gives 2.
  if (counters == Counters::kKept) {
    grown.frame = current.frame - seen.frame;
    grown.parity = current.parity - seen.parity;
    grown.brk = current.brk - seen.brk;
    grown.overrun = current.overrun - seen.overrun;
    grown.bufOverrun = current.bufOverrun - seen.bufOverrun;
  }
  counters = Counters::kKept;
  seen = current;
  return grown;
}

bool MarkedStream::NeedsDecoding(const uint8_t* raw, size_t length, const LineCounts& grown) const {
  // A read that starts inside a mark may hold no 0xFF itself: after a trailing 0xFF, the bytes
  // 0x00 0x41 still finish a mark.
  return state != MarkState::kNone || grown.overrun > 0 || grown.bufOverrun > 0 ||
         std::memchr(raw, 0xFF, length) != nullptr;
}

void MarkedStream::Keep(int fd, const uint8_t* raw, size_t length, LineCounts grown) {
  // The counters may grow a read before the marks they count arrive.
  untold.frame += grown.frame;
  untold.parity += grown.parity;
  untold.brk += grown.brk;
  int parity = -1;  // asked of the terminal once, where a mark needs it
  size_t at = 0;
  while (at < length) {
    size_t base = held.size();
    held.resize(base + (length - at) + 1);
    MarkedInput step = DecodeMarkedInput(state, raw + at, length - at, held.data() + base);
    held.resize(base + step.produced);
    state = step.state;
    at += step.consumed;
    if (!step.marked) continue;
    if (parity < 0) {
      struct termios2 settings = {};
      parity = ReadTerminalSettings(fd, settings) == 0 && (settings.c_cflag & PARENB) != 0;
    }
    int32_t code = MarkCode(step.markedByte, untold, counters == Counters::kKept, parity == 1);
    // Queued before X is appended, so the error comes first: 0x41 0xFF 0x00 0x42 leaves 0x41 0x42
    // in held with the error at 1.
    errors.push_back({held.size(), code});
    if (code != kBreakReceived) held.push_back(step.markedByte);
  }
  if (grown.overrun > 0) errors.push_back({held.size(), kOverrun});
  if (grown.bufOverrun > 0) errors.push_back({held.size(), kInputOverflow});
}

int MarkedStream::Read(int fd, uint8_t* out, size_t room, size_t& produced) {
  if (!HasInput()) {
    // Reset only once no error is due either, since the errors' positions are indexes into held.
    held.clear();
    heldAt = 0;
    // The first read takes the counters as they stand, so that its own marks are told by them.
    if (counters == Counters::kUnknown) CountsGrown(fd);
    size_t count = 0;
    if (int code = ReadDevice(fd, out, room, count)) return code;
    LineCounts grown = CountsGrown(fd);
    if (!NeedsDecoding(out, count, grown)) {
      produced = count;
      return 0;
    }
    // out served as the raw buffer; its data is copied back from held below, up to the next error.
    Keep(fd, out, count, grown);
  }
  if (!errors.empty() && errors.front().at == heldAt) {
    int32_t code = errors.front().code;
    errors.pop_front();
    return code;
  }
  size_t end = errors.empty() ? held.size() : errors.front().at;
  size_t count = std::min(room, end - heldAt);
  // Only part of a mark has come.
  if (count == 0) return EAGAIN;
  std::memcpy(out, held.data() + heldAt, count);
  heldAt += count;
  produced = count;
  return 0;
}

int MarkedStream::Gather(int fd, size_t limit) {
  if (!HasInput()) {
    held.clear();
    heldAt = 0;
  }
  if (counters == Counters::kUnknown) CountsGrown(fd);
  while (Held() < limit) {
    uint8_t raw[4096];
    size_t count = 0;
    int code = ReadDevice(fd, raw, std::min(sizeof raw, limit - Held()), count);
    // Nothing more waits; a failure is the next read's to report.
    if (code) return code == EAGAIN || code == EIO ? 0 : code;
    Keep(fd, raw, count, CountsGrown(fd));
  }
  return 0;
}

// counters and seen stay, so growth is still measured from the last call, while dropping untold
// keeps flushed errors from naming later marks.
void MarkedStream::Clear() {
  held.clear();
  heldAt = 0;
  errors.clear();
  state = MarkState::kNone;
  untold = LineCounts();
}
