// The pure rules that turn a port's line options into the kernel's termios2
// record.
//
// termios2 and BOTHER come from the kernel's own termbits header, which
// defines struct termios differently from <termios.h>: a file that includes
// this header includes neither <termios.h> nor uv.h (which includes it).
#ifndef CORVANE_LINUX_PORT_LINE_SETTINGS_H_
#define CORVANE_LINUX_PORT_LINE_SETTINGS_H_

#include <asm/termbits.h>

#include <cstdint>
#include <string>

#include "frame/line_options.h"

// Raw mode with line errors marked (PARMRK, INPCK), with the options' rate, character size, parity, stop bits and
// flow control; the control characters stay as the device had them. Returns
// 0, or EINVAL (and leaves settings unchanged) for a rate below 1 or a
// character size outside 5 to 8. 1.5 stop bits are the caller's to refuse.
int ApplyLineOptions(const LineOptions& options, struct termios2& settings);

// Writes the settings given into `settings` by the rule of ApplyLineOptions;
// the fields of the settings not given stay. Returns 0, or EINVAL (and
// leaves settings unchanged) for a character size outside 5 to 8. 1.5 stop
// bits are the caller's to refuse.
int ApplyLineChanges(const LineChanges& changes, struct termios2& settings);

// Sets the rate alone, through BOTHER, so that any rate the driver takes
// reads back as itself. Returns 0, or EINVAL for a rate below 1.
int ApplyBaudRate(int32_t baudRate, struct termios2& settings);

// The terminal's settings through TCGETS2 and TCSETS2. Where the system
// lacks them (qemu-user answers ENOSYS), the older TCGETS and TCSETS carry
// the same fields but a standard rate only: another rate fails with EINVAL.
// Each returns 0 or the error code.
int ReadTerminalSettings(int fd, struct termios2& settings);
int WriteTerminalSettings(int fd, const struct termios2& settings);

// The first setting that open or update wrote and the device did not take, as
// "<option> <value>" for the failure's message ("parity 'even'",
// "baudRate 250000 (it reads back 9600)"), or empty when the settings read
// back hold them all. A driver may round a rate it cannot make exactly: a
// rate counts as taken while it reads back within 3% of the one written, as
// far as a receiver at the written rate still samples every bit of a frame
// right. Every other setting must read back as written.
std::string SettingNotTaken(const struct termios2& written, const struct termios2& readBack);

// The standard rate code (B9600, ...) for a rate, or 0 for none; and back.
tcflag_t StandardRateCode(speed_t rate);
speed_t RateOfStandardCode(tcflag_t code);

#endif  // CORVANE_LINUX_PORT_LINE_SETTINGS_H_
