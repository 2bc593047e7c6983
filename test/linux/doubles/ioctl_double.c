// A test double at the system-call boundary, preloaded into a test process:
// on the one device named by CORVANE_DOUBLE_DEVICE (a pseudo-terminal, which
// has no modem lines), ioctl answers as a serial port with modem lines would.
//
//   CORVANE_DOUBLE_STATE  a file of "key value" lines, read at every call:
//                         "modem N"      the TIOCM_* bits TIOCMGET reports
//                         "lowlatency 1" ASYNC_LOW_LATENCY in TIOCGSERIAL
//                         "drain block"  tcdrain waits until a signal
//   CORVANE_DOUBLE_LOG    each line request the module makes, appended:
//                         "TIOCMBIS 6", "TIOCSBRK", "TIOCSRS485 3", ...,
//                         and each TCSETS2 as the settings of a UART:
//                         "TCSETS2 cs7 parenb -parodd -cmspar cstopb ..."
//
// A pseudo-terminal forces 8 data bits and no parity; a UART keeps what it
// is given. So TCSETS2 on the device is stored (and passed on), and TCGETS2
// answers with what was stored, as a UART's driver would.
//
// Every other request, and every other fd, goes to the C library.
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

static struct termios2 stored;
static int has_stored = 0;

static int is_marked(int fd) {
  const char* device = getenv("CORVANE_DOUBLE_DEVICE");
  if (!device) return 0;
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return 0;
  target[length] = '\0';
  return strcmp(target, device) == 0;
}

// The value of key in the state file, or fallback.
static long state(const char* key, long fallback) {
  const char* file = getenv("CORVANE_DOUBLE_STATE");
  FILE* in = file ? fopen(file, "r") : NULL;
  if (!in) return fallback;
  char name[64];
  char value[64];
  long found = fallback;
  while (fscanf(in, "%63s %63s", name, value) == 2) {
    if (strcmp(name, key) == 0) found = strcmp(value, "block") == 0 ? 1 : strtol(value, NULL, 0);
  }
  fclose(in);
  return found;
}

static void log_settings(const struct termios2* settings) {
  const char* file = getenv("CORVANE_DOUBLE_LOG");
  FILE* out = file ? fopen(file, "a") : NULL;
  if (!out) return;
  static const char* sizes[] = {"cs5", "cs6", "cs7", "cs8"};
  tcflag_t c = settings->c_cflag;
  tcflag_t i = settings->c_iflag;
  fprintf(out, "TCSETS2 %s %sparenb %sparodd %scmspar %scstopb %scrtscts %sixon %sixoff %u\n",
          sizes[(c & CSIZE) >> 4], c & PARENB ? "" : "-", c & PARODD ? "" : "-", c & CMSPAR ? "" : "-",
          c & CSTOPB ? "" : "-", c & CRTSCTS ? "" : "-", i & IXON ? "" : "-", i & IXOFF ? "" : "-",
          settings->c_ospeed);
  fclose(out);
}

static void log_line(const char* request, long value, int with_value) {
  const char* file = getenv("CORVANE_DOUBLE_LOG");
  FILE* out = file ? fopen(file, "a") : NULL;
  if (!out) return;
  if (with_value) {
    fprintf(out, "%s %ld\n", request, value);
  } else {
    fprintf(out, "%s\n", request);
  }
  fclose(out);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static ioctl_function next = NULL;
  if (!next) next = (ioctl_function)dlsym(RTLD_NEXT, "ioctl");
  if (!is_marked(fd)) return next(fd, request, argument);

  switch (request) {
    case TIOCMGET:
      *(int*)argument = (int)state("modem", 0);
      return 0;
    case TIOCGSERIAL: {
      struct serial_struct* serial = argument;
      memset(serial, 0, sizeof *serial);
      serial->flags = state("lowlatency", 0) ? ASYNC_LOW_LATENCY : 0;
      return 0;
    }
    case TIOCMBIS:
      log_line("TIOCMBIS", *(int*)argument, 1);
      return 0;
    case TIOCMBIC:
      log_line("TIOCMBIC", *(int*)argument, 1);
      return 0;
    case TIOCSBRK:
      log_line("TIOCSBRK", 0, 0);
      return 0;
    case TIOCCBRK:
      log_line("TIOCCBRK", 0, 0);
      return 0;
    case TIOCSRS485:
      log_line("TIOCSRS485", ((struct serial_rs485*)argument)->flags, 1);
      return 0;
    case TCSETS2:
      log_settings(argument);
      stored = *(struct termios2*)argument;
      has_stored = 1;
      return next(fd, request, argument);
    case TCGETS2:
      if (!has_stored) return next(fd, request, argument);
      *(struct termios2*)argument = stored;
      return 0;
    case TCSBRK:
      // tcdrain: with "drain block", output that never leaves, until a signal.
      if ((long)argument == 1 && state("drain", 0)) {
        poll(NULL, 0, -1);
        errno = EINTR;
        return -1;
      }
      return next(fd, request, argument);
    default:
      return next(fd, request, argument);
  }
}
