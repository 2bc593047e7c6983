// The registry functions, and the loading of a scenario's keys. As on Windows
// the functions return their code and leave the thread's last error alone.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim-windows/state.h"

namespace corvane::sim {

HKEY OpenKey(std::shared_ptr<RegNode> node) {
  return reinterpret_cast<HKEY>(HandleOf(AddHandle(std::make_shared<RegistryKey>(std::move(node)))));
}

// Lock held. The node under a key handle (HKEY_LOCAL_MACHINE or an open
// key), or null.
static std::shared_ptr<RegNode> NodeOfKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return S().registry;
  auto open = FindHandle<RegistryKey>(key, Kind::kRegistryKey);
  return open ? open->node : nullptr;
}

// The subkey of node at the path ("A\B\C", any case); with create, missing
// keys are made on the way. Null for a path with an empty part, which no key
// name can match.
static std::shared_ptr<RegNode> Subkey(std::shared_ptr<RegNode> node, const std::u16string& path, bool create) {
  for (size_t start = 0; node && start <= path.size();) {
    const size_t end = std::min(path.find(u'\\', start), path.size());
    if (end == start) return nullptr;
    const std::u16string part = path.substr(start, end - start);
    auto found = std::find_if(node->subkeys.begin(), node->subkeys.end(),
                              [&](const auto& subkey) { return SameNameIgnoringCase(subkey->name, part); });
    if (found != node->subkeys.end()) {
      node = *found;
    } else if (create) {
      node = node->subkeys.emplace_back(std::make_shared<RegNode>(RegNode{part, {}, {}}));
    } else {
      node = nullptr;
    }
    start = end + 1;
  }
  return node;
}

void LoadSetup(const Scenario& scenario) {
  auto root = std::make_shared<RegNode>();
  for (const ScenarioKey& key : scenario.keys) {
    auto node = Subkey(root, key.path, true);
    if (!node) throw std::invalid_argument("loadSetup: a key path has an empty part");
    node->values.insert(node->values.end(), key.values.begin(), key.values.end());
  }
  Lock lock(S().mutex);
  S().registry = std::move(root);
  S().setupDevices = scenario.devices;
}

}  // namespace corvane::sim

using namespace corvane::sim;

CORVANE_SIM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                             PHKEY phkResult) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegOpenKeyExW", {Ptr(hKey), Wide(lpSubKey), Num(ulOptions), Num(samDesired)})) {
    return static_cast<LSTATUS>(*fault);
  }
  if (ulOptions != 0 || samDesired != KEY_READ) Unsupported("RegOpenKeyExW", "other than for reading");
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  auto found = Subkey(node, UnitsOf(lpSubKey), false);
  if (!found) return ERROR_FILE_NOT_FOUND;
  *phkResult = OpenKey(found);
  return ERROR_SUCCESS;
}

// Only the number of subkeys: the module asks for nothing else.
CORVANE_SIM_API LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegQueryInfoKeyA", {Ptr(hKey)})) return static_cast<LSTATUS>(*fault);
  const void* others[] = {lpClass,   lpcchClass,          lpReserved,      lpcbMaxSubKeyLen,       lpcbMaxClassLen,
                          lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime};
  if (lpcSubKeys == nullptr || std::any_of(std::begin(others), std::end(others), [](auto p) { return p; })) {
    Unsupported("RegQueryInfoKeyA", "for anything but the number of subkeys");
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  *lpcSubKeys = static_cast<DWORD>(node->subkeys.size());
  return ERROR_SUCCESS;
}

// Subkeys in insertion order. *lpcchName counts the NUL going in and not
// coming out; a name that does not fit gives ERROR_MORE_DATA, nothing written.
CORVANE_SIM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                             PFILETIME lpftLastWriteTime) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegEnumKeyExW", {Ptr(hKey), Num(dwIndex), Num(*lpcchName)})) {
    return static_cast<LSTATUS>(*fault);
  }
  if (lpReserved != nullptr || lpClass != nullptr || lpcchClass != nullptr || lpftLastWriteTime != nullptr) {
    Unsupported("RegEnumKeyExW", "for more than the name");
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  if (dwIndex >= node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& name = node->subkeys[dwIndex]->name;
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), lpName);
  lpName[name.size()] = 0;
  *lpcchName = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The data exactly as stored: a text stored without its NUL comes back
// without one. A buffer too small gets ERROR_MORE_DATA and no data, while
// *lpcbData receives the size needed, as Windows does.
CORVANE_SIM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                PBYTE lpData, LPDWORD lpcbData) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegQueryValueExW", {Ptr(hKey), Wide(lpValueName), Num(*lpcbData)})) {
    return static_cast<LSTATUS>(*fault);
  }
  if (lpReserved != nullptr || lpType != nullptr || lpData == nullptr) {
    Unsupported("RegQueryValueExW", "for more or less than the data");
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  const std::u16string name = UnitsOf(lpValueName);
  auto value = std::find_if(node->values.begin(), node->values.end(),
                            [&](const RegistryValue& v) { return SameNameIgnoringCase(v.name, name); });
  if (value == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const std::vector<uint8_t> data = WideData(value->text, value->terminated);
  const DWORD available = *lpcbData;
  *lpcbData = static_cast<DWORD>(data.size());
  if (available < data.size()) return ERROR_MORE_DATA;
  std::copy(data.begin(), data.end(), lpData);
  return ERROR_SUCCESS;
}

// Closing HKEY_LOCAL_MACHINE succeeds and changes nothing.
CORVANE_SIM_API LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegCloseKey", {Ptr(hKey)})) return static_cast<LSTATUS>(*fault);
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  if (!FindHandle<RegistryKey>(hKey, Kind::kRegistryKey)) return ERROR_INVALID_HANDLE;
  CloseHandleLocked(HandleValue(hKey));
  return ERROR_SUCCESS;
}
