// Simulated COM devices and the I/O pending on them.
//
// The simulated driver has no transmit buffer of its own: a write is either
// sent at once (its bytes land in the output record and in the peer's input)
// or, while the test holds the output, pending as a whole. So PURGE_TXABORT
// ends pending writes and PURGE_TXCLEAR has nothing to empty, as with a
// Windows serial driver whose writes stay queued as requests.
#ifndef CORVANE_PLATFORM_SIM_DEVICE_H_
#define CORVANE_PLATFORM_SIM_DEVICE_H_

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/harness.h"
#include "platform/sim/state.h"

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
  std::optional<DWORD> writeLimit;
  bool hold = false;
  std::weak_ptr<Device> peer;
  DWORD removedCode = 0;  // nonzero once unplugged
};

// One open instance of a device.
struct DeviceHandle : Object {
  DeviceHandle() : Object(Kind::kDevice) {}
  std::shared_ptr<Device> device;
  uint64_t value = 0;
  DWORD access = 0;
  DWORD share = 0;
  DWORD flags = 0;
};

enum class IoKind { kWrite, kRead, kFlush };

// When a read completes, from the COMMTIMEOUTS in force when it started.
enum class ReadRule {
  kAtOnce,     // { MAXDWORD, 0, 0 }: with what has arrived, none included
  kFirstByte,  // { MAXDWORD, MAXDWORD, c }: at the first byte, or after c ms
  kWhole,      // otherwise: all bytes, or when a time-out runs out
};

struct Io {
  IoKind kind = IoKind::kRead;
  std::shared_ptr<Device> device;
  uint64_t handle = 0;  // the handle it was issued through
  const ThreadObject* issuerThread = nullptr;  // a blocked FlushFileBuffers: its simulated thread
  OVERLAPPED* overlapped = nullptr;
  const uint8_t* source = nullptr;  // write
  uint8_t* target = nullptr;        // read
  DWORD length = 0;
  DWORD done = 0;
  LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
  std::shared_ptr<ApcQueue> issuer;  // set with routine
  uint64_t event = 0;                // ReadFile's event, or 0
  ReadRule rule = ReadRule::kWhole;
  std::optional<Clock::time_point> totalDeadline;
  DWORD interval = 0;  // ms allowed between bytes once one has come; 0 = none
  Clock::time_point lastByte;
  bool finished = false;
  DWORD status = 0;
};

// The functions below expect S().mutex to be held.

std::shared_ptr<Device> FindDevice(const std::string& name);  // present, any case
// The device behind an open handle, or null with the last error set: 6 for an
// unknown handle, the removal code for an unplugged device.
std::shared_ptr<DeviceHandle> UsableHandle(HANDLE handle);

// Starts a write or read; it may finish before this returns.
std::shared_ptr<Io> StartWrite(const DeviceHandle& handle, const uint8_t* source, DWORD length, OVERLAPPED* ov,
                               LPOVERLAPPED_COMPLETION_ROUTINE routine);
std::shared_ptr<Io> StartRead(const DeviceHandle& handle, uint8_t* target, DWORD length, OVERLAPPED* ov,
                              LPOVERLAPPED_COMPLETION_ROUTINE routine, uint64_t event);
// Completes an I/O: OVERLAPPED fields, event, completion routine queued to
// the issuing thread, waiters woken.
void FinishIo(const std::shared_ptr<Io>& io, DWORD status);
// Finishes every pending I/O that matches, in issue order.
void FinishPending(const std::function<bool(const Io&)>& matches, DWORD status);
// Moves received bytes into the device's pending reads.
void DeliverInput(const std::shared_ptr<Device>& device);
// Sends the held writes, in order, and ends blocked FlushFileBuffers calls.
void ReleaseOutput(const std::shared_ptr<Device>& device);
// Ends the timed reads whose time has run out.
void ExpireReads(Clock::time_point now);
std::optional<Clock::time_point> NextReadDeadline();

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_DEVICE_H_
