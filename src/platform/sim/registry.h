// The registry tree of the simulated machine, and the GUID texts of the
// device-setup database.
#ifndef CORVANE_PLATFORM_SIM_REGISTRY_H_
#define CORVANE_PLATFORM_SIM_REGISTRY_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/state.h"

namespace corvane::sim {

struct RegNode {
  std::u16string name;
  std::vector<std::shared_ptr<RegNode>> subkeys;  // in insertion order
  std::vector<RegistryValue> values;
};

// An open registry key. Keys hold their node, so a key opened before
// LoadSetup still reads the tree it was opened in.
struct RegistryKey : Object {
  explicit RegistryKey(std::shared_ptr<RegNode> node) : Object(Kind::kRegistryKey), node(std::move(node)) {}
  std::shared_ptr<RegNode> node;
};

// Lock held. A new key handle for the node.
HKEY OpenKey(std::shared_ptr<RegNode> node);

bool SameGuid(const GUID& a, const GUID& b);
std::string GuidText(const GUID& guid);  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_REGISTRY_H_
