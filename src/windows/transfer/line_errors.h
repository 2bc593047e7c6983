// The line errors that ClearCommError reports (break, framing, overrun,
// parity) as the codes a read fails with. No Windows error code has bit 29
// set, the bit Windows leaves to applications, so each CE_ flag with that bit
// is a code of its own; the error tables name them after the flags.
#ifndef CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_
#define CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_

#include <cstdint>

#include "windows/windows_api.h"

constexpr int32_t kLineErrorBit = 0x20000000;
constexpr DWORD kLineErrors = CE_BREAK | CE_FRAME | CE_OVERRUN | CE_RXOVER | CE_RXPARITY;

// The code of the error a read reports for ClearCommError's error word, the
// one flag that counts most when several are set (a break also shows as a
// framing error); 0 when the word holds no line error.
int32_t LineErrorCode(DWORD errors);

#endif  // CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_
