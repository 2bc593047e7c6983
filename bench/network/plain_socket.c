// The floor of the network benchmark: a plain TCP socket with TCP_NODELAY to a server's raw port,
// whose device echoes what it gets; poll with non-blocking read and write. Prints one JSON line.
//
//   plain_socket HOST PORT throughput BYTES | roundtrip TRIPS
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Times one of two exchanges over a single IPv4 connection. Throughput sends and receives in one
// poll loop until the whole payload has come back, then compares it with what was sent; round
// trips send one byte, block for its echo and sort the times. The clock starts after connecting
// and allocating, so neither counts.
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  // Subtracting and returning an int would turn differences below a second into 0.
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: plain_socket HOST PORT throughput BYTES | roundtrip TRIPS\n");
    return 2;
  }
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) fail("inet_pton");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) fail("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  long count = atol(argv[4]);

  if (strcmp(argv[3], "throughput") == 0) {
    unsigned char* data = malloc(count);
    unsigned char* echo = malloc(count);
    // The shifted term makes neighbouring 256-byte blocks differ: index 0 gives 0, index 256 gives
    // 1.
    for (long i = 0; i < count; i++) data[i] = (unsigned char)((i * 7 + (i >> 8)) & 0xff);
    long sent = 0, received = 0;
    double start = now();
    while (received < count) {
      // Output is watched only while bytes remain to send; a writable socket would otherwise wake
      // poll at once, again and again.
      struct pollfd p = {fd, (short)(POLLIN | (sent < count ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 10000) <= 0) fail("poll");
      if (p.revents & POLLOUT) {
        // May take only part of the rest; sent keeps the place for the next pass.
        ssize_t n = send(fd, data + sent, count - sent, MSG_DONTWAIT);
        if (n > 0) sent += n;
        else if (n < 0 && errno != EAGAIN) fail("send");
      }
      if (p.revents & POLLIN) {
        ssize_t n = recv(fd, echo + received, count - received, MSG_DONTWAIT);
        if (n == 0) fail("closed");
        if (n > 0) received += n;
        else if (errno != EAGAIN) fail("recv");
      }
    }
    double seconds = now() - start;
    if (memcmp(data, echo, count) != 0) fail("bytes changed on the way");
    printf("{\"figure\":\"throughput\",\"bytes\":%ld,\"seconds\":%.9f}\n", count, seconds);
  } else {
    double* times = malloc(sizeof(double) * count);
    unsigned char byte = 0x5a;
    for (long i = 0; i < count; i++) {
      double start = now();
      // No MSG_DONTWAIT here: recv sleeps until the echo arrives, with one byte under way at a
      // time.
      if (send(fd, &byte, 1, 0) != 1) fail("send");
      if (recv(fd, &byte, 1, 0) != 1) fail("recv");
      times[i] = now() - start;
    }
    qsort(times, count, sizeof(double), compare);
    // With 1000 trips, the sorted times at 500 and 990.
    printf("{\"figure\":\"roundtrip\",\"trips\":%ld,\"median\":%.9f,\"p99\":%.9f}\n", count, times[count / 2],
           times[(long)(count * 0.99)]);
  }
  close(fd);
  return 0;
}
