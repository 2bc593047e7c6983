// The record of one open port on Linux, kept in the process-wide port table
// from open until close begins.
//
// Who touches what:
//  - fd: requests that found the port use it until close closes it. Close
//    waits until no channel and no drain uses it any more, and the quick
//    requests (update, set, get, ...) use it under fdMutex, checking fdClosed.
//  - channels, drains, closing, cancelWritesBefore: under mutex. A channel is
//    the poll handle and the transfer queues of one event loop (one per
//    environment that transferred on the port); a drain is a thread waiting
//    in tcdrain.
//  - changed: signalled under mutex whenever a channel or a drain goes away.
// The two mutexes are never held together.
#ifndef CORVANE_LINUX_LINUX_PORT_H_
#define CORVANE_LINUX_LINUX_PORT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/port_table.h"

class Channel;
class DrainRequest;

struct LinuxPort {
  explicit LinuxPort(int fd) : fd(fd) {}

  const int fd;

  std::mutex fdMutex;
  bool fdClosed = false;

  std::mutex mutex;
  std::condition_variable changed;
  bool closing = false;
  std::vector<Channel*> channels;
  std::vector<DrainRequest*> drains;
  // Writes numbered below this are to be ended by their channel (flush).
  uint64_t cancelWritesBefore = 0;

  // Numbers the writes on the port in call order, across channels.
  std::atomic<uint64_t> nextWriteNumber{0};
};

PortTable<LinuxPort>& Ports();

#endif  // CORVANE_LINUX_LINUX_PORT_H_
