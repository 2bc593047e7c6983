// The simulated COM devices as the tests build and inspect them.
#include <algorithm>
#include <stdexcept>

#include "sim-windows/device.h"

namespace corvane::sim {

// A plausible driver default: 9600 baud, 8 data bits, no parity, one stop bit.
DCB DefaultDcb() {
  DCB dcb = {};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

// Unplugging takes a device out of this list, so its name is no longer found here even while open
// handles still hold the object.
std::shared_ptr<Device> FindDevice(const std::string& name) {
  for (const auto& device : S().devices) {
    if (SameNameIgnoringCase(device->name, name)) return device;
  }
  return nullptr;
}

std::shared_ptr<DeviceHandle> EnterDevice(const char* op, HANDLE handle, std::vector<LogArg> args) {
  // The call is logged before any check, so failed calls appear in the log too, and an injected
  // fault wins over a bad handle or an unplugged device.
  if (auto fault = Enter(op, std::move(args))) {
    Fail(*fault);
    return nullptr;
  }
  auto open = FindHandle<DeviceHandle>(handle, Kind::kDevice);
  if (!open) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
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

// A change of the modem status or new line errors raise their EV_ events.
static void ConfigureLocked(const std::shared_ptr<Device>& device, const DeviceSettings& settings) {
  if (settings.dcb) device->dcb = *settings.dcb;
  if (settings.mask) device->mask = *settings.mask;
  DWORD events = 0;
  if (settings.modemStatus) {
    // Compares the old status with the new one, so it has to run before the assignment below.
    events |= ModemEvents(device->modemStatus, *settings.modemStatus);
    device->modemStatus = *settings.modemStatus;
  }
  if (settings.writeLimit) device->writeLimit = *settings.writeLimit;
  if (settings.hold) device->hold = *settings.hold;
  if (settings.lineErrors) {
    // New errors join those not yet reported: 0x2 held and 0x8 set give 0xA. Events come from the
    // new ones alone.
    device->lineErrors |= *settings.lineErrors;
    events |= LineErrorEvents(*settings.lineErrors);
  }
  if (settings.purgeReadCode) device->purgeReadCode = *settings.purgeReadCode;
  // Raised last, once the new mask and the other settings are in place.
  if (events) RaiseEvents(device, events);
}

void AddDevice(const std::string& name, const DeviceSettings& settings) {
  Lock lock(S().mutex);
  // The lookup ignores case, so "com3" clashes with an existing "COM3".
  if (FindDevice(name)) throw std::invalid_argument("a simulated device " + name + " exists already");
  auto device = std::make_shared<Device>();
  device->name = name;
  // Set before the settings are applied, so that a DCB given there replaces the default.
  device->dcb = DefaultDcb();
  ConfigureLocked(device, settings);
  S().devices.push_back(device);
}

void Configure(const std::string& name, const DeviceSettings& settings) {
  Lock lock(S().mutex);
  auto device = Named(name);
  ConfigureLocked(device, settings);
  // An empty hold does not equal false, so only an explicit false releases the held writes.
  if (settings.hold == false) ReleaseOutput(device);
}

DeviceView Inspect(const std::string& name) {
  Lock lock(S().mutex);
  auto device = Named(name);
  const auto pending = std::count_if(S().pending.begin(), S().pending.end(),
                                     [&](const std::shared_ptr<Io>& io) { return io->device == device; });
  return {device->dcb,
          device->timeouts,
          device->lines,
          device->mask,
          device->modemStatus,
          device->input.size(),
          static_cast<size_t>(pending)};
}

static void Disconnect(Device& device) {
  // Clears both directions, so no device is left pointing at a peer that has dropped it.
  if (auto peer = device.peer.lock()) peer->peer.reset();
  device.peer.reset();
}

void RemoveDevice(const std::string& name, DWORD code) {
  // A removedCode of 0 marks a device as still plugged in.
  if (code == 0) throw std::invalid_argument("removeDevice: the removal code must not be 0");
  Lock lock(S().mutex);
  auto device = Named(name);
  device->removedCode = code;
  Disconnect(*device);
  FinishPending([&](const Io& io) { return io.device == device; }, code);
  auto& devices = S().devices;
  // The search cannot miss, because Named found the device under this same lock.
  devices.erase(std::find(devices.begin(), devices.end(), device));
  S().changed.notify_all();
}

void Connect(const std::string& a, const std::string& b) {
  Lock lock(S().mutex);
  auto first = Named(a);
  auto second = Named(b);
  // Compares the objects, so one name in two spellings of case is caught as well.
  if (first == second) throw std::invalid_argument("connect: a device cannot be its own peer");
  // Earlier pairs are broken first: with A and B joined, connecting A to C leaves B without a
  // peer.
  Disconnect(*first);
  Disconnect(*second);
  first->peer = second;
  second->peer = first;
}

void Feed(const std::string& name, const std::vector<uint8_t>& bytes) {
  Lock lock(S().mutex);
  auto device = Named(name);
  // Appended behind unread bytes to keep arrival order, then offered to reads already waiting.
  device->input.insert(device->input.end(), bytes.begin(), bytes.end());
  DeliverInput(device);
}

std::vector<uint8_t> Output(const std::string& name) {
  Lock lock(S().mutex);
  return Named(name)->output;
}

}  // namespace corvane::sim
