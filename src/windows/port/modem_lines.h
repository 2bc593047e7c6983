// The bits of the input lines in GetCommModemStatus's word, for get and waitLines.
#ifndef CORVANE_WINDOWS_PORT_MODEM_LINES_H_
#define CORVANE_WINDOWS_PORT_MODEM_LINES_H_

#include "frame/call_results.h"
#include "windows/windows_api.h"

constexpr InputLineBits kModemLineBits = {MS_CTS_ON, MS_DSR_ON, MS_RLSD_ON, MS_RING_ON};

#endif  // CORVANE_WINDOWS_PORT_MODEM_LINES_H_
