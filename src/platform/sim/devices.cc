// The simulated COM devices as the tests build and inspect them.
#include <algorithm>
#include <stdexcept>

#include "platform/sim/device.h"
#include "platform/sim/harness.h"
#include "platform/sim/state.h"
#include "platform/sim/text.h"

namespace corvane::sim {

// A plausible driver default: 9600 baud, 8 data bits, no parity, one stop bit.
DCB DefaultDcb() {
  // Fields not set below stay 0, which in a DCB means NOPARITY and ONESTOPBIT, with flow control
  // off.
  DCB dcb = {};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  // Windows supports binary mode only, so a DCB with this bit clear would not be a valid one.
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

std::shared_ptr<Device> FindDevice(const std::string& name) {
  // At most one device can match, since AddDevice refuses a name that differs from an existing one
  // only in case.
  for (const auto& device : S().devices) {
    if (SameNameIgnoringCase(device->name, name)) return device;
  }
  return nullptr;
}

std::shared_ptr<DeviceHandle> UsableHandle(HANDLE handle) {
  auto open = FindHandle<DeviceHandle>(handle, Kind::kDevice);
  if (!open) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An open handle shares ownership of its Device, so the device can still be asked for its
  // removal code after RemoveDevice has dropped it from the list.
  if (open->device->removedCode != 0) {
    Fail(open->device->removedCode);
    return nullptr;
  }
  return open;
}

// Lock held.
static std::shared_ptr<Device> Named(const std::string& name) {
  auto device = FindDevice(name);
  if (!device) throw std::invalid_argument("no simulated device " + name);
  return device;
}

void AddDevice(const std::string& name, const DeviceConfig& config) {
  Lock lock(S().mutex);
  if (FindDevice(name)) throw std::invalid_argument("a simulated device " + name + " exists already");
  auto device = std::make_shared<Device>();
  device->name = name;
  device->dcb = config.dcb ? *config.dcb : DefaultDcb();
  device->timeouts = config.timeouts;
  device->modemStatus = config.modemStatus;
  device->mask = config.mask;
  device->writeLimit = config.writeLimit;
  S().devices.push_back(device);
}

static void Disconnect(Device& device) {
  // The peer's link is cleared first, while device.peer still leads to it. Links are weak, so a
  // pair does not keep itself alive, and lock() gives null when there is no peer.
  if (auto peer = device.peer.lock()) peer->peer.reset();
  device.peer.reset();
}

void RemoveDevice(const std::string& name, DWORD code) {
  // Zero is how removedCode says "still plugged in", so UsableHandle would go on accepting the
  // handles.
  if (code == 0) throw std::invalid_argument("removeDevice: the removal code must not be 0");
  Lock lock(S().mutex);
  auto device = Named(name);
  device->removedCode = code;
  Disconnect(*device);
  // Matches by device, not by handle, so transfers issued through any of its open handles end with
  // the code.
  FinishPending([&](const Io& io) { return io.device == device; }, code);
  auto& devices = S().devices;
  // Named found the device under this same lock, so the search cannot miss. Once erased, the name
  // is free for AddDevice.
  devices.erase(std::find(devices.begin(), devices.end(), device));
  S().changed.notify_all();
}

void Connect(const std::string& a, const std::string& b) {
  Lock lock(S().mutex);
  auto first = Named(a);
  auto second = Named(b);
  // Compares the devices rather than the names, because "COM3" and "com3" find the same one.
  if (first == second) throw std::invalid_argument("connect: a device cannot be its own peer");
  // Both old pairs are dissolved first. With A-B and C-D connected, connecting A to C leaves B and
  // D without a peer; otherwise B would still send to A.
  Disconnect(*first);
  Disconnect(*second);
  first->peer = second;
  second->peer = first;
}

void Feed(const std::string& name, const std::vector<uint8_t>& bytes) {
  Lock lock(S().mutex);
  auto device = Named(name);
  // Appended before delivery, so pending reads get older bytes first; what they do not take stays
  // in input for later reads.
  device->input.insert(device->input.end(), bytes.begin(), bytes.end());
  DeliverInput(device);
}

std::vector<uint8_t> Output(const std::string& name) {
  Lock lock(S().mutex);
  // The copy is made before the lock is released, so the caller's vector is a snapshot.
  return Named(name)->output;
}

size_t InputLength(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->input.size();
}

void HoldOutput(const std::string& name, bool hold) {
  Lock lock(S().mutex);
  auto device = Named(name);
  if (hold) {
    device->hold = true;
  } else {
    ReleaseOutput(device);
  }
}

void SetWriteLimit(const std::string& name, std::optional<DWORD> limit) {
  Lock lock(S().mutex);
  Named(name)->writeLimit = limit;
}

DCB GetDcb(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->dcb;
}

void SetDcb(const std::string& name, const DCB& dcb) {
  Lock lock(S().mutex);
  Named(name)->dcb = dcb;
}

COMMTIMEOUTS GetTimeouts(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->timeouts;
}

void SetTimeouts(const std::string& name, const COMMTIMEOUTS& timeouts) {
  Lock lock(S().mutex);
  // A read already pending keeps the rule and deadlines stored in its Io when it started.
  Named(name)->timeouts = timeouts;
}

Lines GetLines(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->lines;
}

DWORD GetMask(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->mask;
}

void SetMask(const std::string& name, DWORD mask) {
  Lock lock(S().mutex);
  Named(name)->mask = mask;
}

DWORD GetModemStatus(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->modemStatus;
}

void SetModemStatus(const std::string& name, DWORD bits) {
  Lock lock(S().mutex);
  Named(name)->modemStatus = bits;
}

size_t PendingOn(const std::string& name) {
  Lock lock(S().mutex);
  auto device = Named(name);
  // Counts across all handles of the device. A removed device throws in Named instead of giving 0.
  return std::count_if(S().pending.begin(), S().pending.end(),
                       [&](const std::shared_ptr<Io>& io) { return io->device == device; });
}

}  // namespace corvane::sim
