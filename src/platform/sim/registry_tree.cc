// The registry tree of the simulated machine, built from a fixture.
#include <stdexcept>

#include "platform/sim/setup_db.h"
#include "platform/sim/state.h"
#include "platform/sim/text.h"

namespace corvane::sim {

// "A\B\C" into its parts; a trailing backslash is allowed. False for an
// empty part, which no key name can match.
static bool SplitPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  // A trailing backslash after "A\B" puts start at 4, the size of the path, so the loop ends with
  // two parts. "\A" and "A\\B" fail because a part would be empty. An empty path succeeds with no
  // parts, and callers must allow for that.
  size_t start = 0;
  while (start < path.size()) {
    const size_t end = path.find(u'\\', start);
    const size_t stop = end == std::u16string::npos ? path.size() : end;
    if (stop == start) return false;
    parts->push_back(path.substr(start, stop - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return true;
}

// Ignores case and returns null if there is no match. BuildRegistry adds a key only after this
// finds none, so siblings in its tree never differ by case alone.
static std::shared_ptr<RegNode> Child(const RegNode& node, const std::u16string& name) {
  for (const auto& subkey : node.subkeys) {
    if (SameNameIgnoringCase(subkey->name, name)) return subkey;
  }
  return nullptr;
}

std::shared_ptr<RegNode> NodeOfKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return S().registry;
  auto open = FindHandle<RegistryKey>(key, Kind::kRegistryKey);
  return open ? open->node : nullptr;
}

// An empty path gives the starting node itself, so opening an empty subkey yields another handle
// to the same key.
std::shared_ptr<RegNode> FindSubkey(const std::shared_ptr<RegNode>& node, const std::u16string& path) {
  std::vector<std::u16string> parts;
  if (!SplitPath(path, &parts)) return nullptr;
  std::shared_ptr<RegNode> current = node;
  for (const auto& part : parts) {
    current = Child(*current, part);
    if (!current) return nullptr;
  }
  return current;
}

std::shared_ptr<RegNode> BuildRegistry(const std::vector<FixtureKey>& keys) {
  auto root = std::make_shared<RegNode>();
  for (const FixtureKey& key : keys) {
    std::vector<std::u16string> parts;
    // An empty path would mean the root, so a fixture cannot put values there.
    if (!SplitPath(key.path, &parts) || parts.empty()) {
      throw std::invalid_argument("loadSetup: bad registry key path \"" + Utf8FromUnits(key.path) + "\"");
    }
    std::shared_ptr<RegNode> node = root;
    for (const auto& part : parts) {
      // Paths share their common keys: "A\B" followed by "a\C" gives one key A, in its first
      // spelling, with B and C below it.
      auto next = Child(*node, part);
      if (!next) {
        next = std::make_shared<RegNode>();
        next->name = part;
        node->subkeys.push_back(next);
      }
      node = next;
    }
    for (const RegistryValue& value : key.values) {
      // A later value of the same name takes the earlier one's place in the order, and brings its
      // own spelling of the name.
      bool replaced = false;
      for (auto& existing : node->values) {
        if (SameNameIgnoringCase(existing.name, value.name)) {
          existing = value;
          replaced = true;
        }
      }
      if (!replaced) node->values.push_back(value);
    }
  }
  return root;
}

}  // namespace corvane::sim
