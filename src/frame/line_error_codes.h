// The codes of the line errors that a read reports on every system: a break,
// a framing error, a parity error and the two overruns. They are Windows'
// CE_ flags with bit 29 set, the bit Windows leaves to applications, so no
// Windows error code and no errno is one of them; Linux uses the same
// numbers, so that a program sees the same code, errno and text on both.
#ifndef CORVANE_FRAME_LINE_ERROR_CODES_H_
#define CORVANE_FRAME_LINE_ERROR_CODES_H_

#include <cstdint>

#include "frame/system_error.h"

constexpr int32_t kLineErrorBit = 0x20000000;
constexpr int32_t kInputOverflow = kLineErrorBit | 0x01;  // CE_RXOVER: the driver's input buffer was full
constexpr int32_t kOverrun = kLineErrorBit | 0x02;        // CE_OVERRUN: the UART lost a byte
constexpr int32_t kParityError = kLineErrorBit | 0x04;    // CE_RXPARITY
constexpr int32_t kFramingError = kLineErrorBit | 0x08;   // CE_FRAME
constexpr int32_t kBreakReceived = kLineErrorBit | 0x10;  // CE_BREAK

// Their rows, which every system's lookup of codes holds beside its own
// table (system_error.cc).
KnownErrors LineErrorCodes();

#endif  // CORVANE_FRAME_LINE_ERROR_CODES_H_
