// The input of a port as its reads take it: the terminal marks line errors
// in the stream (PARMRK with INPCK, marked_input.h), and a read hands out the
// bytes before an error, the next read fails with the error, and the reads
// after it go on with the bytes that follow, as on Windows. The byte X of a
// framing or parity error (0xFF 0x00 X) is handed out after the error; a
// break (0xFF 0x00 0x00) hands out no byte.
//
// Which error a mark is: the driver's interrupt counters (TIOCGICOUNT) tell
// a break, a framing and a parity error apart, and give the overruns (the
// UART's, CE_OVERRUN, and the driver's full buffer, CE_RXOVER), reported
// after the bytes of the read that saw them grow. A driver without counters
// (a pseudo-terminal) has a mark on a zero byte as a break, and any other as
// a parity error where parity is checked, else a framing error.
//
// A read of the device goes straight into the caller's Buffer; only a read
// that holds a 0xFF byte, or one after which errors are due, is decoded and
// kept here, and the reads after it take what is kept before the device is
// read again. So what is kept is at most one read of the device.
//
// Every call is made with the port's mutex held.
#ifndef CORVANE_LINUX_TRANSFER_MARKED_STREAM_H_
#define CORVANE_LINUX_TRANSFER_MARKED_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "linux/transfer/marked_input.h"

// The counters that tell line errors apart, as TIOCGICOUNT gives them.
struct LineCounts {
  int64_t frame = 0, parity = 0, brk = 0, overrun = 0, bufOverrun = 0;
};

// The code of one mark whose byte is x (frame/line_error_codes.h): by the
// counters' growth not yet told, which it takes one from, where the driver
// keeps counters; else by the byte and whether parity is checked. A pure rule.
int32_t MarkCode(uint8_t x, LineCounts& untold, bool counted, bool parityChecked);

class MarkedStream {
 public:
  // Takes what the port has for a read of room bytes into out: the bytes
  // kept, else one read(2) of fd. Returns 0 with produced set (at least 1),
  // EAGAIN when nothing has come yet, a line error's code, or the errno of
  // the read (EIO at the end of file: the other end or the device is gone).
  int Read(int fd, uint8_t* out, size_t room, size_t& produced);
  // Takes into what is kept what the device holds now, while less than
  // limit bytes are kept: so that what waits can be counted decoded.
  // Returns 0 or the errno of the read.
  int Gather(int fd, size_t limit);
  // The decoded bytes kept that no read has taken.
  size_t Held() const { return held.size() - heldAt; }
  // Whether a read can be served from what is kept, without the device.
  bool HasInput() const { return Held() > 0 || !errors.empty(); }
  // A flush of the input: what is kept goes, and a mark cut by it too.
  void Clear();

 private:
  struct DueError {
    size_t at;  // the index in held before which it comes
    int32_t code;
  };
  enum class Counters { kUnknown, kKept, kNone };

  // One read(2) into out; its errno, or 0 with count set.
  static int ReadDevice(int fd, uint8_t* out, size_t room, size_t& count);
  // The counters' growth since the last call, or nothing without counters.
  LineCounts CountsGrown(int fd);
  // Keeps raw, as decoded, with its marks and the overruns grown.
  void Keep(int fd, const uint8_t* raw, size_t length, LineCounts grown);
  // Whether raw needs decoding or errors are due; else it is data as it is.
  bool NeedsDecoding(const uint8_t* raw, size_t length, const LineCounts& grown) const;

  MarkState state = MarkState::kNone;
  std::vector<uint8_t> held;
  size_t heldAt = 0;
  std::deque<DueError> errors;
  Counters counters = Counters::kUnknown;
  LineCounts seen;
  // The breaks, framing and parity errors counted that no mark has told yet.
  LineCounts untold;
};

#endif  // CORVANE_LINUX_TRANSFER_MARKED_STREAM_H_
