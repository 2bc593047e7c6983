// The registry tree and the device-setup database of the simulated machine.
#ifndef CORVANE_PLATFORM_SIM_SETUP_DB_H_
#define CORVANE_PLATFORM_SIM_SETUP_DB_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/harness.h"
#include "platform/sim/state.h"

namespace corvane::sim {

struct RegNode {
  std::u16string name;
  std::vector<std::shared_ptr<RegNode>> subkeys;  // in insertion order
  std::vector<RegistryValue> values;
};

struct SetupDevice {
  std::u16string instanceId;
  GUID classGuid;
  bool present;
  DWORD devInst;
  std::map<DWORD, RegistryValue> properties;
  std::optional<GUID> containerId;
  std::shared_ptr<RegNode> hardwareKey;  // null: none
};

// An open registry key. Keys hold their node, so a key opened before
// LoadSetup still reads the tree it was opened in.
struct RegistryKey : Object {
  RegistryKey() : Object(Kind::kRegistryKey) {}
  std::shared_ptr<RegNode> node;
};

struct DeviceInfoSet : Object {
  DeviceInfoSet() : Object(Kind::kDeviceInfoSet) {}
  std::vector<std::shared_ptr<const SetupDevice>> members;
};

// Lock held. The node under the key handle (HKEY_LOCAL_MACHINE or an open
// key), or null.
std::shared_ptr<RegNode> NodeOfKey(HKEY key);
// The subkey of node at the path ("A\B\C", any case), or null.
std::shared_ptr<RegNode> FindSubkey(const std::shared_ptr<RegNode>& node, const std::u16string& path);
// Builds the tree of the fixture's keys below a new root.
std::shared_ptr<RegNode> BuildRegistry(const std::vector<FixtureKey>& keys);

bool SameGuid(const GUID& a, const GUID& b);
std::string GuidText(const GUID& guid);  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_SETUP_DB_H_
