// A thread of the module that serves the requests of one port, one at a
// time (see transfer.h): made for a request that finds no thread serving its
// queue, handed on by each request it served to the next one waiting for a
// thread, told to exit when there is none. The record belongs to the
// requests that hold the thread, and to the thread itself once it is told to
// exit: it frees the record as it exits.
#ifndef CORVANE_WINDOWS_TRANSFER_TRANSFER_THREAD_H_
#define CORVANE_WINDOWS_TRANSFER_TRANSFER_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "windows/port_record.h"
#include "windows/windows_api.h"

class Transfer;

struct TransferThread {
  explicit TransferThread(std::shared_ptr<WindowsPort> port) : port(std::move(port)) {}

  // The port whose lock guards the fields below; the thread waits on its
  // `changed` for the next request.
  const std::shared_ptr<WindowsPort> port;
  // Set under the port's lock before the thread can take a request; closed
  // by the request that tells it to exit, once it has joined it.
  HANDLE handle = nullptr;
  // Port's lock.
  Transfer* next = nullptr;  // handed to it and not taken yet
  bool exit = false;         // nothing more is handed to it
  // Set with the port's lock when the thread takes a request; cleared
  // without it once the request has been handed to its loop.
  std::atomic<Transfer*> serving{nullptr};
  // Counts the changes of next and exit; between requests the thread waits
  // for it to change (WaitOnAddress).
  std::atomic<uint32_t> handovers{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "WaitOnAddress reads the count as a plain 4-byte value");

// What a request that leaves its queue does with its thread, once the
// port's lock is released: wakes it, so that it takes the request it was
// handed or exits; and when it exits, joins it: waits until it has ended and
// closes its handle. Neither touches the record, which an exiting thread may
// have freed already (a wake-up takes an address, not what is there).
struct LetGoOfThread {
  void* wakeAddress = nullptr;  // the thread's count of handovers
  HANDLE join = nullptr;        // the thread's handle, when it exits
  void operator()() const;
};

#endif  // CORVANE_WINDOWS_TRANSFER_TRANSFER_THREAD_H_
