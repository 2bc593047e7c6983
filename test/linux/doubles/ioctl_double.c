// A test double at the system-call boundary, preloaded into a test process:
// on the one device named by CORVANE_DOUBLE_DEVICE (a pseudo-terminal, which
// has no modem lines, keeps only 8 data bits and no parity, and sees no line
// errors), ioctl answers as a serial port with modem lines would, the line
// settings read back as they were written, and read(2) can hand back bytes
// as a driver that marks line errors (PARMRK) would.
//
//   CORVANE_DOUBLE_STATE  a file of "key value" lines, read at every call:
//                         "modem N"      the TIOCM_* bits TIOCMGET reports;
//                                        TIOCMIWAIT waits until those of its
//                                        mask change
//                         "lowlatency 1" ASYNC_LOW_LATENCY in TIOCGSERIAL
//                         "drain block"  tcdrain waits until a signal
//                         "rate N"       TCGETS2 reads back N baud (a driver
//                                        that rounds or refuses the rate)
//                         "dtr-answer N" raising DTR makes byte N arrive, as
//                                        a device that answers the rise
//                                        (TIOCSTI: root only)
//                         "outq N"       TIOCOUTQ: bytes the driver holds to send
//                         "icount.K N"   TIOCGICOUNT's counter K (cts, dsr, rng,
//                                        dcd, rx, tx, frame, overrun, parity,
//                                        brk, buf_overrun)
//   CORVANE_DOUBLE_READS  a folder of chunks: each read(2) of the device that
//                         gets bytes (the test writes one at the other end
//                         for each chunk) returns instead the chunk file that
//                         comes first by name, at most the count asked for,
//                         and removes what it returned from it
//   CORVANE_DOUBLE_LOG    each request the module makes on the device, in
//                         order: "TIOCMBIS 6", "TIOCSBRK", "TIOCSRS485 3",
//                         "TCSBRK 1" (tcdrain), "TCFLSH 2" (tcflush of both
//                         queues), "write 5" (bytes taken), "read 3" (bytes
//                         handed back, a chunk's), and
//                         "TCSETS2 9600 cs8 -parenb ..." in stty's words.
//
// TCSETS2 still reaches the pseudo-terminal (which keeps what it can) and is
// kept as written; TCGETS2 answers the kept settings. Every other request,
// and every other fd, goes to the C library.
#define _GNU_SOURCE
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <asm/termios.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// <sys/ioctl.h> would bring the C library's struct termios along.
int ioctl(int fd, unsigned long request, ...);

typedef int (*ioctl_function)(int, unsigned long, ...);
typedef ssize_t (*write_function)(int, const void*, size_t);
typedef ssize_t (*read_function)(int, void*, size_t);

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

static void log_text(const char* text) {
  const char* file = getenv("CORVANE_DOUBLE_LOG");
  FILE* out = file ? fopen(file, "a") : NULL;
  if (!out) return;
  fprintf(out, "%s\n", text);
  fclose(out);
}

static void log_line(const char* request, long value, int with_value) {
  char text[96];
  if (with_value) {
    snprintf(text, sizeof text, "%s %ld", request, value);
  } else {
    snprintf(text, sizeof text, "%s", request);
  }
  log_text(text);
}

// The settings in stty's words: the rate, the character size, then each
// flag as "name" or "-name".
static void log_settings(const struct termios2* settings) {
  static const struct {
    const char* name;
    int input;  // a c_iflag flag, else c_cflag
    unsigned bit;
  } flags[] = {
      {"parenb", 0, PARENB}, {"parodd", 0, PARODD}, {"cmspar", 0, CMSPAR}, {"cstopb", 0, CSTOPB},
      {"crtscts", 0, CRTSCTS}, {"hupcl", 0, HUPCL}, {"clocal", 0, CLOCAL}, {"cread", 0, CREAD},
      {"ixon", 1, IXON}, {"ixoff", 1, IXOFF}, {"ixany", 1, IXANY},
  };
  char text[256];
  int length = snprintf(text, sizeof text, "TCSETS2 %u cs%d", settings->c_ospeed,
                        5 + (int)((settings->c_cflag & CSIZE) / CS6));
  for (size_t i = 0; i < sizeof flags / sizeof flags[0]; i++) {
    unsigned word = flags[i].input ? settings->c_iflag : settings->c_cflag;
    length += snprintf(text + length, sizeof text - length, " %s%s", word & flags[i].bit ? "" : "-", flags[i].name);
  }
  log_text(text);
}

// TIOCMIWAIT: returns once a line of the mask reads otherwise than at the
// call, checking the state file every millisecond.
static int wait_for_lines(unsigned long mask) {
  const long lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;
  long before = state("modem", 0) & (long)mask & lines;
  log_line("TIOCMIWAIT", (long)mask, 1);
  const struct timespec millisecond = {0, 1000000};
  while ((state("modem", 0) & (long)mask & lines) == before) nanosleep(&millisecond, NULL);
  return 0;
}

static void interrupt_counts(struct serial_icounter_struct* counts) {
  memset(counts, 0, sizeof *counts);
  counts->cts = (int)state("icount.cts", 0);
  counts->dsr = (int)state("icount.dsr", 0);
  counts->rng = (int)state("icount.rng", 0);
  counts->dcd = (int)state("icount.dcd", 0);
  counts->rx = (int)state("icount.rx", 0);
  counts->tx = (int)state("icount.tx", 0);
  counts->frame = (int)state("icount.frame", 0);
  counts->overrun = (int)state("icount.overrun", 0);
  counts->parity = (int)state("icount.parity", 0);
  counts->brk = (int)state("icount.brk", 0);
  counts->buf_overrun = (int)state("icount.buf_overrun", 0);
}

static struct termios2 kept;
static int have_kept = 0;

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
    case TIOCMIWAIT:
      return wait_for_lines((unsigned long)argument);
    case TIOCGICOUNT:
      interrupt_counts(argument);
      return 0;
    case TIOCOUTQ:
      *(int*)argument = (int)state("outq", 0);
      return 0;
    case TIOCGSERIAL: {
      struct serial_struct* serial = argument;
      memset(serial, 0, sizeof *serial);
      serial->flags = state("lowlatency", 0) ? ASYNC_LOW_LATENCY : 0;
      return 0;
    }
    case TIOCMBIS: {
      int lines = *(int*)argument;
      log_line("TIOCMBIS", lines, 1);
      long answer = state("dtr-answer", -1);
      if ((lines & TIOCM_DTR) && answer >= 0) {
        char byte = (char)answer;
        next(fd, TIOCSTI, &byte);
      }
      return 0;
    }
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
    case TCFLSH:
      log_line("TCFLSH", (long)argument, 1);
      return next(fd, request, argument);
    case TCSBRK:
      log_line("TCSBRK", (long)argument, 1);
      // tcdrain: with "drain block", output that never leaves, until a signal.
      if ((long)argument == 1 && state("drain", 0)) {
        poll(NULL, 0, -1);
        errno = EINTR;
        return -1;
      }
      return next(fd, request, argument);
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2: {
      int result = next(fd, request, argument);
      if (result != 0) return result;
      kept = *(struct termios2*)argument;
      have_kept = 1;
      log_settings(&kept);
      return 0;
    }
    case TCGETS2: {
      if (!have_kept) return next(fd, request, argument);
      struct termios2* settings = argument;
      *settings = kept;
      long rate = state("rate", 0);
      if (rate > 0) settings->c_ospeed = settings->c_ispeed = (speed_t)rate;
      return 0;
    }
    default:
      return next(fd, request, argument);
  }
}

ssize_t write(int fd, const void* bytes, size_t length) {
  static write_function next = NULL;
  if (!next) next = (write_function)dlsym(RTLD_NEXT, "write");
  ssize_t written = next(fd, bytes, length);
  if (written >= 0 && is_marked(fd)) {
    int saved = errno;
    log_line("write", (long)written, 1);
    errno = saved;
  }
  return written;
}

// The chunk file of the folder that comes first by name, into path; 0 when
// there is none.
static int first_chunk(const char* folder, char* path, size_t size) {
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  char first[256] = "";
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    if (first[0] == '\0' || strcmp(entry->d_name, first) < 0) snprintf(first, sizeof first, "%s", entry->d_name);
  }
  closedir(dir);
  if (first[0] == '\0') return 0;
  snprintf(path, size, "%s/%s", folder, first);
  return 1;
}

// Up to length bytes of the first chunk into bytes, the rest kept in its
// file (removed once empty); -1 without a chunk.
static ssize_t take_chunk(void* bytes, size_t length) {
  const char* folder = getenv("CORVANE_DOUBLE_READS");
  char path[PATH_MAX];
  if (!folder || !first_chunk(folder, path, sizeof path)) return -1;
  FILE* in = fopen(path, "rb");
  if (!in) return -1;
  static char chunk[65536];
  size_t size = fread(chunk, 1, sizeof chunk, in);
  fclose(in);
  size_t taken = size < length ? size : length;
  memcpy(bytes, chunk, taken);
  if (taken == size) {
    unlink(path);
  } else {
    FILE* out = fopen(path, "wb");
    if (out) {
      fwrite(chunk + taken, 1, size - taken, out);
      fclose(out);
    }
  }
  return (ssize_t)taken;
}

ssize_t read(int fd, void* bytes, size_t length) {
  static read_function next = NULL;
  if (!next) next = (read_function)dlsym(RTLD_NEXT, "read");
  ssize_t got = next(fd, bytes, length);
  if (got <= 0 || !is_marked(fd)) return got;
  int saved = errno;
  ssize_t chunk = take_chunk(bytes, length);
  if (chunk >= 0) {
    got = chunk;
    log_line("read", (long)got, 1);
  }
  errno = saved;
  return got;
}
