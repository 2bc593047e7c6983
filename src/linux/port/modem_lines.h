// The bits of the input lines in TIOCMGET's word, for get and waitLines.
#ifndef CORVANE_LINUX_PORT_MODEM_LINES_H_
#define CORVANE_LINUX_PORT_MODEM_LINES_H_

#include <sys/ioctl.h>

#include "frame/call_results.h"

constexpr InputLineBits kModemLineBits = {TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG};

#endif  // CORVANE_LINUX_PORT_MODEM_LINES_H_
