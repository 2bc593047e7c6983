/*
 * The yardstick for bench/windows/transfer.js: the same transfers as corvane, in plain Win32 C, with the
 * same pattern of one thread per transfer. Each transfer is a thread of its own that issues
 * WriteFileEx or ReadFileEx with a completion routine and sleeps alertably until the routine has
 * run; the main thread waits for transfer threads to end (the join) and starts the next ones, as
 * the event loop does for corvane. A read waits for its first byte under the time-outs
 * {0,0,0,0,0}, then takes what the driver holds with one ReadFile under {MAXDWORD,0,0,0,0}.
 *
 *   plain-transfer.exe PORT_A PORT_B FIGURE...
 *     throughput:BYTES        A writes BYTES in one write while B reads in a loop, each read
 *                             asking for what is still due
 *     roundtrip:TRIPS         A writes 1 byte, B reads it and writes it back, A reads it
 *     smallwrites:COUNT:SIZE  A makes COUNT writes of SIZE bytes, each waited for, while B reads
 *     pause:FILE              prints a pause line, then waits until FILE exists
 *
 * Prints one JSON object a line for each figure, in the same shape as bench/windows/transfer.js,
 * or {"error": "..."} and exits with status 1. Build: node bench/build.js windows-plain.
 */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Transfer {
  HANDLE port;
  unsigned char *data; /* where the bytes come from or go to */
  DWORD length;        /* bytes to write, or the most to read */
  DWORD done;          /* bytes written or read so far */
  BOOL inFlight;
  BOOL complete;
  DWORD error; /* the Windows code of a failure, 0 if none */
  const char *failedCall;
  OVERLAPPED overlapped;
  HANDLE thread;
  int tag; /* which of the main thread's transfers this is */
} Transfer;

static const COMMTIMEOUTS kFirstByte = {0, 0, 0, 0, 0};
static const COMMTIMEOUTS kRest = {MAXDWORD, 0, 0, 0, 0};

static void fail(const char *what, DWORD code) {
  printf("{\"error\":\"%s failed with code %lu\"}\n", what, (unsigned long)code);
  fflush(stdout);
  exit(1);
}

static void record(Transfer *t, const char *call, DWORD code) {
  t->failedCall = call;
  t->error = code ? code : ERROR_GEN_FAILURE;
  t->complete = TRUE;
}

static void await_completion(Transfer *t) {
  t->inFlight = TRUE;
  while (t->inFlight) SleepEx(INFINITE, TRUE);
}

static VOID CALLBACK write_done(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  Transfer *t = (Transfer *)overlapped->hEvent;
  DWORD written = 0;
  (void)code;
  (void)count;
  t->inFlight = FALSE;
  if (!GetOverlappedResult(t->port, overlapped, &written, TRUE)) {
    record(t, "GetOverlappedResult", GetLastError());
    return;
  }
  t->done += written;
}

static DWORD WINAPI write_thread(LPVOID parameter) {
  Transfer *t = parameter;
  memset(&t->overlapped, 0, sizeof t->overlapped);
  t->overlapped.hEvent = t;
  while (t->done < t->length && !t->complete) {
    SetLastError(0);
    WriteFileEx(t->port, t->data + t->done, t->length - t->done, &t->overlapped, write_done);
    DWORD code = GetLastError();
    if (code) {
      record(t, "WriteFileEx", code);
      break;
    }
    await_completion(t);
  }
  ExitThread(0);
}

static void take_rest(Transfer *t) {
  if (!SetCommTimeouts(t->port, (LPCOMMTIMEOUTS)&kRest)) {
    record(t, "SetCommTimeouts", GetLastError());
    return;
  }
  memset(&t->overlapped, 0, sizeof t->overlapped);
  t->overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
  DWORD taken = 0;
  if (ReadFile(t->port, t->data + t->done, t->length - t->done, &taken, &t->overlapped)) {
    t->done += taken;
  } else {
    DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      record(t, "ReadFile", code);
    } else if (GetOverlappedResult(t->port, &t->overlapped, &taken, TRUE)) {
      t->done += taken;
    } else {
      record(t, "GetOverlappedResult", GetLastError());
    }
  }
  if (t->overlapped.hEvent) CloseHandle(t->overlapped.hEvent);
}

static VOID CALLBACK read_done(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  Transfer *t = (Transfer *)overlapped->hEvent;
  DWORD got = 0;
  (void)count;
  t->inFlight = FALSE;
  t->complete = TRUE;
  if (code) {
    record(t, "ReadIOCompletion", code);
    return;
  }
  if (!GetOverlappedResult(t->port, overlapped, &got, TRUE)) {
    record(t, "GetOverlappedResult", GetLastError());
    return;
  }
  t->done += got;
  if (t->done < t->length) take_rest(t);
}

static DWORD WINAPI read_thread(LPVOID parameter) {
  Transfer *t = parameter;
  memset(&t->overlapped, 0, sizeof t->overlapped);
  while (!t->complete) {
    if (!SetCommTimeouts(t->port, (LPCOMMTIMEOUTS)&kFirstByte)) {
      record(t, "SetCommTimeouts", GetLastError());
      break;
    }
    t->overlapped.hEvent = t;
    SetLastError(0);
    ReadFileEx(t->port, t->data + t->done, 1, &t->overlapped, read_done);
    DWORD code = GetLastError();
    if (code) {
      record(t, "ReadFileEx", code);
      break;
    }
    await_completion(t);
  }
  ExitThread(0);
}

/* Starts a transfer on a thread of its own. */
static void start(Transfer *t, LPTHREAD_START_ROUTINE procedure, HANDLE port, unsigned char *data, DWORD length,
                  int tag) {
  memset(t, 0, sizeof *t);
  t->port = port;
  t->data = data;
  t->length = length;
  t->tag = tag;
  t->thread = CreateThread(NULL, 0, procedure, t, 0, NULL);
  if (!t->thread) fail("CreateThread", GetLastError());
}

/* Joins a transfer's thread; a failed transfer ends the program. */
static void join(Transfer *t) {
  WaitForSingleObject(t->thread, INFINITE);
  CloseHandle(t->thread);
  t->thread = NULL;
  if (t->error) {
    char what[64];
    snprintf(what, sizeof what, "%s", t->failedCall);
    fail(what, t->error);
  }
}

/* Waits for whichever of the running transfers ends first and joins it. */
static Transfer *join_any(Transfer **running, int count) {
  HANDLE threads[MAXIMUM_WAIT_OBJECTS] = {0};
  for (int i = 0; i < count; i++) threads[i] = running[i]->thread;
  DWORD which = WaitForMultipleObjects((DWORD)count, threads, FALSE, INFINITE);
  if (which >= WAIT_OBJECT_0 + (DWORD)count) fail("WaitForMultipleObjects", GetLastError());
  Transfer *ended = running[which - WAIT_OBJECT_0];
  join(ended);
  return ended;
}

static HANDLE open_port(const char *name) {
  char device[64];
  snprintf(device, sizeof device, "\\\\.\\%s", name);
  HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
  if (port == INVALID_HANDLE_VALUE) fail("CreateFileA", GetLastError());
  DCB dcb;
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) fail("GetCommState", GetLastError());
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  if (!SetCommState(port, &dcb)) fail("SetCommState", GetLastError());
  if (!SetCommTimeouts(port, (LPCOMMTIMEOUTS)&kFirstByte)) fail("SetCommTimeouts", GetLastError());
  PurgeComm(port, PURGE_RXCLEAR);
  PurgeComm(port, PURGE_TXCLEAR);
  return port;
}

static LARGE_INTEGER frequency;

static double now_ms(void) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

/* The byte at index i of every payload, the same in bench/windows/transfer.js. */
static unsigned char pattern(size_t i) { return (unsigned char)((i * 7 + (i >> 8)) & 0xff); }

static void check_payload(const unsigned char *data, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (data[i] != pattern(i)) {
      printf("{\"error\":\"byte %lu arrived as %u, not %u\"}\n", (unsigned long)i, data[i], pattern(i));
      exit(1);
    }
  }
}

enum { TAG_WRITE = 1, TAG_READ = 2 };

/* A writes `writes` times `size` bytes, each write waited for, while B reads all of it, each read
 * asking for what is still due. Returns the time from the first write's start to the last
 * write's join in *writeMs and to the last read's join in *allMs; returns the number of reads. */
static long stream(HANDLE a, HANDLE b, unsigned char *out, unsigned char *in, DWORD size, DWORD writes,
                   double *writeMs, double *allMs) {
  DWORD total = size * writes;
  Transfer writer, reader;
  Transfer *running[2];
  DWORD received = 0, writesDone = 0;
  long reads = 0;
  double started = now_ms();
  start(&reader, read_thread, b, in, total, TAG_READ);
  start(&writer, write_thread, a, out, size, TAG_WRITE);
  int count = 2;
  running[0] = &reader;
  running[1] = &writer;
  while (count > 0) {
    Transfer *ended = join_any(running, count);
    if (ended->tag == TAG_READ) {
      reads++;
      received += ended->done;
      if (received < total) {
        start(&reader, read_thread, b, in + received, total - received, TAG_READ);
        continue;
      }
      *allMs = now_ms() - started;
    } else {
      writesDone++;
      if (writesDone < writes) {
        start(&writer, write_thread, a, out + (size_t)writesDone * size, size, TAG_WRITE);
        continue;
      }
      *writeMs = now_ms() - started;
    }
    /* This one is finished: drop it from the set. */
    for (int i = 0; i < count; i++) {
      if (running[i] == ended) {
        running[i] = running[count - 1];
        break;
      }
    }
    count--;
  }
  return reads;
}

static void throughput(HANDLE a, HANDLE b, DWORD bytes, int report) {
  unsigned char *out = malloc(bytes), *in = malloc(bytes);
  if (!out || !in) fail("malloc", ERROR_NOT_ENOUGH_MEMORY);
  for (size_t i = 0; i < bytes; i++) out[i] = pattern(i);
  memset(in, 0, bytes);
  double writeMs = 0, allMs = 0;
  long reads = stream(a, b, out, in, bytes, 1, &writeMs, &allMs);
  check_payload(in, bytes);
  if (report) {
    printf("{\"figure\":\"throughput\",\"bytes\":%lu,\"ms\":%.3f,\"reads\":%ld}\n", (unsigned long)bytes, allMs, reads);
  }
  free(out);
  free(in);
}

static void small_writes(HANDLE a, HANDLE b, DWORD count, DWORD size, int report) {
  DWORD total = count * size;
  unsigned char *out = malloc(total), *in = malloc(total);
  if (!out || !in) fail("malloc", ERROR_NOT_ENOUGH_MEMORY);
  for (size_t i = 0; i < total; i++) out[i] = pattern(i);
  double writeMs = 0, allMs = 0;
  long reads = stream(a, b, out, in, size, count, &writeMs, &allMs);
  check_payload(in, total);
  if (report) {
    printf("{\"figure\":\"smallwrites\",\"writes\":%lu,\"size\":%lu,\"ms\":%.3f,\"reads\":%ld}\n", (unsigned long)count,
           (unsigned long)size, writeMs, reads);
  }
  free(out);
  free(in);
}

/* One trip: both reads are started first, then A's write; B writes back the byte it read as soon
 * as its read has ended. The trip's time runs until A's read has ended; the next trip starts once
 * both writes have ended too. */
static double trip(HANDLE a, HANDLE b, unsigned char value) {
  unsigned char out = value, echo = 0, back = 0;
  Transfer readB, readA, writeA, writeB;
  Transfer *running[3] = {&readB, &readA, &writeA};
  int count = 3;
  double started = now_ms(), ended = 0;
  start(&readB, read_thread, b, &echo, 1, 0);
  start(&readA, read_thread, a, &back, 1, 0);
  start(&writeA, write_thread, a, &out, 1, 0);
  while (count > 0) {
    Transfer *done = join_any(running, count);
    int slot = 0;
    while (running[slot] != done) slot++;
    if (done == &readB) {
      start(&writeB, write_thread, b, &echo, 1, 0);
      running[slot] = &writeB;
      continue;
    }
    if (done == &readA) ended = now_ms() - started;
    running[slot] = running[--count];
  }
  if (back != value) fail("the echo", ERROR_INVALID_DATA);
  return ended;
}

static void round_trips(HANDLE a, HANDLE b, long trips, int report) {
  if (report) printf("{\"figure\":\"roundtrip\",\"trips\":%ld,\"samples\":[", trips);
  for (long i = 0; i < trips; i++) {
    double ms = trip(a, b, (unsigned char)(i & 0xff));
    if (report) printf("%s%.4f", i ? "," : "", ms);
  }
  if (report) printf("]}\n");
}

/* Says it is pausing, then waits until the host has made the file: the host counts the system
 * calls between two pauses, so that start-up and the end are not in the count. */
static void pause_until(const char *file) {
  printf("{\"figure\":\"pause\"}\n");
  fflush(stdout);
  while (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) Sleep(5);
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: plain-transfer.exe PORT_A PORT_B FIGURE...\n");
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  HANDLE a = open_port(argv[1]), b = open_port(argv[2]);
  /* Once unreported, so that the first figure does not pay for the first use of the ports. */
  throughput(a, b, 65536, 0);
  round_trips(a, b, 20, 0);
  for (int i = 3; i < argc; i++) {
    unsigned long x = 0, y = 0;
    if (strncmp(argv[i], "pause:", 6) == 0) {
      pause_until(argv[i] + 6);
    } else if (sscanf(argv[i], "throughput:%lu", &x) == 1) {
      throughput(a, b, (DWORD)x, 1);
    } else if (sscanf(argv[i], "roundtrip:%lu", &x) == 1) {
      round_trips(a, b, (long)x, 1);
    } else if (sscanf(argv[i], "smallwrites:%lu:%lu", &x, &y) == 2) {
      small_writes(a, b, (DWORD)x, (DWORD)y, 1);
    } else {
      fprintf(stderr, "unknown figure %s\n", argv[i]);
      return 2;
    }
    fflush(stdout);
  }
  CloseHandle(a);
  CloseHandle(b);
  return 0;
}
