// The plain C program of the Linux transfer benchmark: the same transfers as
// corvane makes, on both ends of one pseudo-terminal pair, in one thread with
// poll and non-blocking read and write. Prints one JSON line per figure, in
// the order asked for.
//
//   plain PATH_A PATH_B FIGURE...
//     throughput:BYTES  roundtrip:TRIPS  smallwrites:COUNT:SIZE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int open_port(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    perror(path);
    exit(1);
  }
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // Whatever an earlier program left (pyserial leaves VMIN=0): a read returns once a byte is there.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

static unsigned char pattern(size_t i) { return (unsigned char)((i * 7 + (i >> 8)) & 0xff); }

// Waits until fd is ready for events.
static void wait_for(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
  }
}

// Writes all of data, waiting for the fd whenever it is full, while reading
// the other end into sink (so that the pair never stalls).
static void write_all_reading(int out, const unsigned char* data, size_t length, int in, unsigned char* sink,
                              size_t* received) {
  size_t sent = 0;
  while (sent < length) {
    struct pollfd p[2] = {{out, POLLOUT, 0}, {in, POLLIN, 0}};
    poll(p, 2, -1);
    if (p[0].revents & POLLOUT) {
      ssize_t n = write(out, data + sent, length - sent);
      if (n > 0) sent += (size_t)n;
    }
    if (p[1].revents & POLLIN) {
      ssize_t n = read(in, sink + *received, 65536);
      if (n > 0) *received += (size_t)n;
    }
  }
}

static void read_rest(int in, unsigned char* sink, size_t* received, size_t length) {
  while (*received < length) {
    wait_for(in, POLLIN);
    size_t want = length - *received < 65536 ? length - *received : 65536;
    ssize_t n = read(in, sink + *received, want);
    if (n > 0) *received += (size_t)n;
  }
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static void throughput(int a, int b, size_t length) {
  unsigned char* data = malloc(length);
  unsigned char* sink = malloc(length + 65536);
  for (size_t i = 0; i < length; i++) data[i] = pattern(i);
  size_t received = 0;
  double start = now();
  write_all_reading(a, data, length, b, sink, &received);
  read_rest(b, sink, &received, length);
  double seconds = now() - start;
  if (memcmp(data, sink, length) != 0) {
    fprintf(stderr, "bytes changed on the way\n");
    exit(1);
  }
  printf("{\"figure\":\"throughput\",\"bytes\":%zu,\"seconds\":%.6f}\n", length, seconds);
  free(data);
  free(sink);
}

static void round_trips(int a, int b, int trips, int report) {
  double* times = malloc(sizeof(double) * trips);
  unsigned char byte = 0x5a, echo;
  for (int i = 0; i < trips; i++) {
    double start = now();
    wait_for(a, POLLOUT);
    while (write(a, &byte, 1) != 1) wait_for(a, POLLOUT);
    do wait_for(b, POLLIN); while (read(b, &echo, 1) != 1);
    while (write(b, &echo, 1) != 1) wait_for(b, POLLOUT);
    do wait_for(a, POLLIN); while (read(a, &echo, 1) != 1);
    times[i] = now() - start;
  }
  qsort(times, trips, sizeof(double), compare);
  if (report) {
    printf("{\"figure\":\"roundtrip\",\"trips\":%d,\"median\":%.9f,\"p99\":%.9f}\n", trips, times[trips / 2],
           times[(int)(trips * 0.99)]);
  }
  free(times);
}

// Each write is tried at once; the other end is read only when the write would wait, so that the
// writes are not paced by reads of the peer (as a program that writes while another reads).
static void write_reading_when_full(int out, const unsigned char* data, size_t length, int in, unsigned char* sink,
                                    size_t* received) {
  ssize_t n = write(out, data, length);
  size_t sent = n > 0 ? (size_t)n : 0;
  if (sent < length) write_all_reading(out, data + sent, length - sent, in, sink, received);
}

static void small_writes(int a, int b, int count, size_t size) {
  unsigned char* data = malloc(size);
  unsigned char* sink = malloc(size * count + 65536);
  for (size_t i = 0; i < size; i++) data[i] = pattern(i);
  size_t received = 0;
  double start = now();
  for (int i = 0; i < count; i++) write_reading_when_full(a, data, size, b, sink, &received);
  read_rest(b, sink, &received, size * count);
  double seconds = now() - start;
  printf("{\"figure\":\"smallwrites\",\"count\":%d,\"seconds\":%.6f}\n", count, seconds);
  free(data);
  free(sink);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: plain PATH_A PATH_B FIGURE...  (throughput:BYTES roundtrip:TRIPS smallwrites:COUNT:SIZE)\n");
    return 2;
  }
  int a = open_port(argv[1]);
  int b = open_port(argv[2]);
  // Unreported, as the other programs do, so that no figure pays for the first use.
  round_trips(a, b, 200, 0);
  for (int i = 3; i < argc; i++) {
    unsigned long x = 0, y = 0;
    if (sscanf(argv[i], "throughput:%lu", &x) == 1) {
      throughput(a, b, x);
    } else if (sscanf(argv[i], "roundtrip:%lu", &x) == 1) {
      round_trips(a, b, (int)x, 1);
    } else if (sscanf(argv[i], "smallwrites:%lu:%lu", &x, &y) == 2) {
      small_writes(a, b, (int)x, y);
    } else {
      fprintf(stderr, "unknown figure %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}
