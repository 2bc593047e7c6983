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
//                                        mask change (a signal ends it, EINTR)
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
//                                        brk, buf_overrun); those of the lines
//                                        count each change of the "modem"
//                                        lines too, as a driver's do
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
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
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

// The inotify instances on the state file that waits have used, kept for the
// next ones: closing one waits for the kernel's grace period, some ms.
static int spare_watches[16];
static int spare_count = 0;
static pthread_mutex_t spare_lock = PTHREAD_MUTEX_INITIALIZER;

// A non-blocking inotify instance on the state file, with no event waiting;
// -1 when none can be had.
static int take_watch(void) {
  pthread_mutex_lock(&spare_lock);
  int watch = spare_count > 0 ? spare_watches[--spare_count] : -1;
  pthread_mutex_unlock(&spare_lock);
  if (watch < 0) {
    const char* file = getenv("CORVANE_DOUBLE_STATE");
    watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return -1;
    if (!file || inotify_add_watch(watch, file, IN_MODIFY | IN_CLOSE_WRITE) < 0) {
      close(watch);
      return -1;
    }
  }
  char events[4096];
  while (read(watch, events, sizeof events) > 0) {
  }
  return watch;
}

static void give_watch(int watch) {
  pthread_mutex_lock(&spare_lock);
  if (spare_count < (int)(sizeof spare_watches / sizeof spare_watches[0])) {
    spare_watches[spare_count++] = watch;
    watch = -1;
  }
  pthread_mutex_unlock(&spare_lock);
  if (watch >= 0) close(watch);
}

// TIOCMIWAIT: returns once a line of the mask reads otherwise than at the
// call, looking again each time the state file is written (inotify), so
// that it waits as a driver does, using no time; a signal ends it with
// EINTR, as it ends the driver's wait.
static int wait_for_lines(unsigned long mask) {
  const long lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;
  long before = state("modem", 0) & (long)mask & lines;
  log_line("TIOCMIWAIT", (long)mask, 1);
  int watch = take_watch();
  if (watch < 0) {
    errno = ENOMEM;
    return -1;
  }
  int result = 0;
  while ((state("modem", 0) & (long)mask & lines) == before) {
    struct pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno == EINTR) {
      result = -1;
      break;
    }
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  give_watch(watch);
  if (result != 0) errno = EINTR;
  return result;
}

// How often the lines of bit have changed over the "modem" lines of the state
// file, from 0 at the start, as a driver counts each change it is told of.
static int line_changes(long bit) {
  const char* file = getenv("CORVANE_DOUBLE_STATE");
  FILE* in = file ? fopen(file, "r") : NULL;
  if (!in) return 0;
  char name[64];
  char value[64];
  long before = 0;
  int changes = 0;
  while (fscanf(in, "%63s %63s", name, value) == 2) {
    if (strcmp(name, "modem") != 0) continue;
    long now = strtol(value, NULL, 0);
    if ((now ^ before) & bit) changes++;
    before = now;
  }
  fclose(in);
  return changes;
}

static void interrupt_counts(struct serial_icounter_struct* counts) {
  memset(counts, 0, sizeof *counts);
  counts->cts = (int)state("icount.cts", 0) + line_changes(TIOCM_CTS);
  counts->dsr = (int)state("icount.dsr", 0) + line_changes(TIOCM_DSR);
  counts->rng = (int)state("icount.rng", 0) + line_changes(TIOCM_RNG);
  counts->dcd = (int)state("icount.dcd", 0) + line_changes(TIOCM_CAR);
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
