// The input lines of GetCommModemStatus's word, for get and waitLines.
#ifndef CORVANE_WINDOWS_PORT_MODEM_LINES_H_
#define CORVANE_WINDOWS_PORT_MODEM_LINES_H_

#include "frame/call_results.h"
#include "windows/windows_api.h"

inline InputLines InputLinesOfStatus(DWORD status) {
  InputLines lines;
  lines.cts = (status & MS_CTS_ON) != 0;
  lines.dsr = (status & MS_DSR_ON) != 0;
  lines.dcd = (status & MS_RLSD_ON) != 0;
  lines.ri = (status & MS_RING_ON) != 0;
  return lines;
}

#endif  // CORVANE_WINDOWS_PORT_MODEM_LINES_H_
