// The input lines of TIOCMGET's bits, for get and waitLines.
#ifndef CORVANE_LINUX_PORT_MODEM_LINES_H_
#define CORVANE_LINUX_PORT_MODEM_LINES_H_

#include <sys/ioctl.h>

#include "frame/call_results.h"

inline InputLines InputLinesOfBits(int bits) {
  InputLines lines;
  lines.cts = (bits & TIOCM_CTS) != 0;
  lines.dsr = (bits & TIOCM_DSR) != 0;
  lines.dcd = (bits & TIOCM_CAR) != 0;
  lines.ri = (bits & TIOCM_RNG) != 0;
  return lines;
}

#endif  // CORVANE_LINUX_PORT_MODEM_LINES_H_
