// The registry functions. As on Windows they return their code and leave the
// thread's last error alone.
#include <algorithm>

#include "platform/sim/setup_db.h"
#include "platform/sim/state.h"
#include "platform/sim/text.h"

using namespace corvane::sim;

// Answers registry calls from the simulated tree of RegNode objects. Each function takes the lock
// and returns at once if Enter hands it a fault code. The functions that read then turn the key
// into its node with NodeOfKey before they check the other arguments, so a bad key is reported
// ahead of a bad pointer. Keys from RegOpenKeyExW are handles that share their node and are given
// back through RegCloseKey, while HKEY_LOCAL_MACHINE stands for the current root and needs no
// opening.
CORVANE_SIM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                             PHKEY phkResult) {
  Lock lock(S().mutex);
  // The options and the access mask go to Enter and nowhere else; no access right is checked here
  // or in later calls on the key.
  if (auto fault = Enter("RegOpenKeyExW", {Ptr(hKey), Wide(lpSubKey), Num(ulOptions), Num(samDesired)})) {
    return static_cast<LSTATUS>(*fault);
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  auto found = FindSubkey(node, UnitsOf(lpSubKey));
  if (!found) return ERROR_FILE_NOT_FOUND;
  auto key = std::make_shared<RegistryKey>();
  key->node = found;
  *phkResult = reinterpret_cast<HKEY>(HandleOf(AddHandle(key)));
  return ERROR_SUCCESS;
}

// The last-write time is not written: FILETIME is not part of the subset.
CORVANE_SIM_API LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, char* lpClass, LPDWORD lpcchClass, LPDWORD,
                                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                                LPDWORD lpcbSecurityDescriptor, PFILETIME) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegQueryInfoKeyA", {Ptr(hKey)})) return static_cast<LSTATUS>(*fault);
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  // The class is reported as an empty text, so a class buffer needs room for its NUL. A missing or
  // zero count stops the call before any output is written.
  if (lpClass != nullptr && (lpcchClass == nullptr || *lpcchClass == 0)) return ERROR_MORE_DATA;
  // The maxima stay 0 for a key without subkeys or values. Names are counted without their NUL:
  // subkeys "A" and "COM10" report 5, so a caller needs room for 6 to enumerate them.
  size_t longestName = 0, longestValueName = 0, largestValue = 0;
  for (const auto& subkey : node->subkeys) longestName = std::max(longestName, subkey->name.size());
  for (const auto& value : node->values) {
    longestValueName = std::max(longestValueName, value.name.size());
    largestValue = std::max(largestValue, value.data.size());
  }
  if (lpClass != nullptr) *lpClass = 0;
  if (lpcchClass != nullptr) *lpcchClass = 0;
  if (lpcSubKeys != nullptr) *lpcSubKeys = static_cast<DWORD>(node->subkeys.size());
  if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = static_cast<DWORD>(longestName);
  if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = 0;
  if (lpcValues != nullptr) *lpcValues = static_cast<DWORD>(node->values.size());
  if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = static_cast<DWORD>(longestValueName);
  if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = static_cast<DWORD>(largestValue);
  if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
  return ERROR_SUCCESS;
}

// Subkeys in insertion order. *lpcchName counts the NUL going in and not
// coming out; a name that does not fit gives ERROR_MORE_DATA, nothing written.
CORVANE_SIM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME) {
  Lock lock(S().mutex);
  // The count may still be null at this point, because Enter runs before the pointers are checked.
  if (auto fault = Enter("RegEnumKeyExW", {Ptr(hKey), Num(dwIndex), lpcchName ? Num(*lpcchName) : LogArg()})) {
    return static_cast<LSTATUS>(*fault);
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  // Ends a caller's loop that counts up from 0: with 3 subkeys, index 3 lands here.
  if (dwIndex >= node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& name = node->subkeys[dwIndex]->name;
  // For "COM3" a count of 5 is enough and comes back as 4, while a count of 4 fails.
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  CopyWide(name, lpName);
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
    *lpClass = 0;
    *lpcchClass = 0;
  }
  return ERROR_SUCCESS;
}

// The data exactly as stored: a text stored without its NUL comes back
// without one. A buffer too small gets ERROR_MORE_DATA and no data, while
// *lpcbData receives the size needed, as Windows does.
CORVANE_SIM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                PBYTE lpData, LPDWORD lpcbData) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegQueryValueExW", {Ptr(hKey), Wide(lpValueName), lpcbData ? Num(*lpcbData) : LogArg()})) {
    return static_cast<LSTATUS>(*fault);
  }
  auto node = NodeOfKey(hKey);
  if (!node) return ERROR_INVALID_HANDLE;
  // A null lpData is allowed and asks for the type and size only, but a data buffer without its
  // size is refused.
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
  const std::u16string name = UnitsOf(lpValueName);
  // The first match wins, which matters if a device's hardware key lists one name twice, as its
  // values are taken over as they stand.
  auto value = std::find_if(node->values.begin(), node->values.end(),
                            [&](const RegistryValue& v) { return SameNameIgnoringCase(v.name, name); });
  if (value == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const auto size = static_cast<DWORD>(value->data.size());
  // Written ahead of the size check, so a caller whose buffer is too small still learns the type.
  if (lpType != nullptr) *lpType = value->type;
  // For 10 bytes of data, a count of 8 is raised to 10 and the call fails. With a null lpData the
  // test is skipped, and the call succeeds with 10.
  if (lpData != nullptr && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData != nullptr) std::copy(value->data.begin(), value->data.end(), lpData);
  if (lpcbData != nullptr) *lpcbData = size;
  return ERROR_SUCCESS;
}

// Closing HKEY_LOCAL_MACHINE succeeds and changes nothing.
CORVANE_SIM_API LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  Lock lock(S().mutex);
  if (auto fault = Enter("RegCloseKey", {Ptr(hKey)})) return static_cast<LSTATUS>(*fault);
  // RegOpenKeyExW did not hand out this fixed key, so it is settled before the handle lookup.
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  if (!FindHandle<RegistryKey>(hKey, Kind::kRegistryKey)) return ERROR_INVALID_HANDLE;
  // Drops this handle alone; the node lives on while the tree or another open key shares it.
  CloseHandleLocked(HandleValue(hKey));
  return ERROR_SUCCESS;
}
