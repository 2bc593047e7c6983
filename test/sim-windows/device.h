// Simulated COM devices and the I/O pending on them.
//
// The simulated driver has no transmit buffer of its own: a write is either
// sent at once (its bytes land in the output record and in the peer's input)
// or, while the test holds the output, pending as a whole. So PURGE_TXABORT
// ends pending writes and PURGE_TXCLEAR has nothing to empty, as with a
// Windows serial driver whose writes stay queued as requests.
#ifndef CORVANE_SIM_WINDOWS_DEVICE_H_
#define CORVANE_SIM_WINDOWS_DEVICE_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim-windows/state.h"

namespace corvane::sim {

struct Device {
  std::string name;
  DCB dcb = {};
  COMMTIMEOUTS timeouts = {};
  DWORD mask = 0;
  DWORD modemStatus = 0;
  Lines lines = {false, false, false};
  std::deque<uint8_t> input;    // received, not yet read
  std::vector<uint8_t> output;  // everything sent
  DWORD writeLimit = kNoWriteLimit;
  bool hold = false;
  std::weak_ptr<Device> peer;
  DWORD removedCode = 0;  // nonzero once unplugged
  DWORD lineErrors = 0;   // CE_ flags, until ClearCommError reports them
  DWORD eventHistory = 0;  // EV_ events since the last WaitCommEvent reported them
  DWORD purgeReadCode = 0;  // nonzero: what an input purge ends pending reads with
};

// One open instance of a device.
struct DeviceHandle : Object {
  DeviceHandle() : Object(Kind::kDevice) {}
  std::shared_ptr<Device> device;
  uint64_t value = 0;
  DWORD share = 0;
};

enum class IoKind { kWrite, kRead, kFlush, kWaitEvent };

struct Io {
  IoKind kind = IoKind::kRead;
  std::shared_ptr<Device> device;
  uint64_t handle = 0;  // the handle it was issued through
  const ThreadObject* issuerThread = nullptr;  // a blocked FlushFileBuffers: its simulated thread
  OVERLAPPED* overlapped = nullptr;
  const uint8_t* source = nullptr;  // write
  uint8_t* target = nullptr;        // read
  DWORD* events = nullptr;          // WaitCommEvent: where the events it ends with go
  DWORD length = 0;
  DWORD done = 0;
  // A read under { MAXDWORD, 0, 0 } ends at once with what has arrived;
  // under all-zero time-outs it waits for every byte.
  bool atOnce = false;
  LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
  std::shared_ptr<ApcQueue> issuer;  // set with routine
  bool finished = false;
  DWORD status = 0;
};

// The functions below expect S().mutex to be held.

std::shared_ptr<Device> FindDevice(const std::string& name);  // present, any case
// Logs and checks the fault switch, then finds the device behind an open
// handle; null with the last error set for a fault, an unknown handle (6) or
// an unplugged device (its removal code).
std::shared_ptr<DeviceHandle> EnterDevice(const char* op, HANDLE handle, std::vector<LogArg> args);

// Starts a write or read; it may finish before this returns.
std::shared_ptr<Io> StartIo(IoKind kind, const DeviceHandle& handle, void* buffer, DWORD length, OVERLAPPED* ov,
                            LPOVERLAPPED_COMPLETION_ROUTINE routine);
// Finishes every pending I/O that matches, in issue order: OVERLAPPED fields,
// completion routine queued to the issuing thread, waiters woken.
void FinishPending(const std::function<bool(const Io&)>& matches, DWORD status);
// Moves received bytes into the device's pending reads.
void DeliverInput(const std::shared_ptr<Device>& device);
// Sends the held writes, in order, and ends blocked FlushFileBuffers calls.
void ReleaseOutput(const std::shared_ptr<Device>& device);
// EV_ events happen on the device: a pending WaitCommEvent whose mask holds
// one of those that have happened ends with them; the rest wait in the
// device's history for the next WaitCommEvent.
void RaiseEvents(const std::shared_ptr<Device>& device, DWORD events);
// The events of a change of the modem status and of new line errors.
DWORD ModemEvents(DWORD before, DWORD after);
DWORD LineErrorEvents(DWORD errors);

}  // namespace corvane::sim

#endif  // CORVANE_SIM_WINDOWS_DEVICE_H_
