// The line errors that ClearCommError reports (break, framing, overrun,
// parity) as the codes a read fails with: each CE_ flag with bit 29 set
// (frame/line_error_codes.h).
#ifndef CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_
#define CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_

#include <cstdint>

#include "frame/line_error_codes.h"
#include "windows/windows_api.h"

constexpr DWORD kLineErrors = CE_BREAK | CE_FRAME | CE_OVERRUN | CE_RXOVER | CE_RXPARITY;

// The code of the error a read reports for ClearCommError's error word, the
// one flag that counts most when several are set (a break also shows as a
// framing error); 0 when the word holds no line error.
int32_t LineErrorCode(DWORD errors);

#endif  // CORVANE_WINDOWS_TRANSFER_LINE_ERRORS_H_
