// Reset and the loading of the setup fixture.
#include <stdexcept>
#include <string>

#include "platform/sim/device.h"
#include "platform/sim/harness.h"
#include "platform/sim/setup_db.h"
#include "platform/sim/state.h"

namespace corvane::sim {

// Puts the simulator back into its empty starting state and installs the registry and device list
// that a fixture describes. Reset empties what LoadSetup installs, so a fixture has to be loaded
// after the reset. LoadSetup replaces the earlier setup rather than adding to it, and builds the
// new one before it takes the lock, so a bad key path throws with the old setup still in place.
FixtureDevice::FixtureDevice() : classGuid(kPortsClassGuid) {}

void Reset() {
  Lock lock(S().mutex);
  State& s = S();
  // Threads still inside the simulator would find their objects gone.
  if (s.runningThreads != 0 || s.blockedCalls != 0) {
    throw std::logic_error("reset: " + std::to_string(s.runningThreads) + " simulated thread(s) still run and " +
                           std::to_string(s.blockedCalls) + " call(s) still block");
  }
  s.handles.clear();
  s.nextHandle = kFirstHandle;
  s.devices.clear();
  s.pending.clear();
  s.faults.clear();
  s.absent.clear();
  s.log.clear();
  s.holdThreadStarts = false;
  s.liveThreads = 0;
  // FinishIo stamps the completion routines it queues with this number, which tells entries from
  // before the reset apart from later ones.
  ++s.generation;
  s.registry = std::make_shared<RegNode>();
  s.setupDevices.clear();
  s.changed.notify_all();
}

void LoadSetup(const SetupFixture& fixture) {
  auto registry = BuildRegistry(fixture.keys);
  std::vector<std::shared_ptr<const SetupDevice>> devices;
  for (const FixtureDevice& entry : fixture.devices) {
    auto device = std::make_shared<SetupDevice>();
    device->instanceId = entry.instanceId;
    device->classGuid = entry.classGuid;
    device->present = entry.present;
    // Counts from 1 in fixture order: the first device gets 1, the second 2.
    device->devInst = static_cast<DWORD>(devices.size() + 1);
    device->properties = entry.properties;
    device->containerId = entry.containerId;
    if (entry.hardwareKey) {
      device->hardwareKey = std::make_shared<RegNode>();
      device->hardwareKey->name = u"Device Parameters";
      device->hardwareKey->values = *entry.hardwareKey;
    }
    devices.push_back(std::move(device));
  }
  Lock lock(S().mutex);
  S().registry = std::move(registry);
  S().setupDevices = std::move(devices);
}

}  // namespace corvane::sim
