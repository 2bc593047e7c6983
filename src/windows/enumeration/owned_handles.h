// Ownership of the registry keys and the device information set that the
// enumeration opens, so that each is closed on every path out, exceptions
// included.
#ifndef CORVANE_WINDOWS_ENUMERATION_OWNED_HANDLES_H_
#define CORVANE_WINDOWS_ENUMERATION_OWNED_HANDLES_H_

#include "windows/windows_api.h"

class RegistryKey {
 public:
  RegistryKey() = default;
  // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, the
  // registry functions leave the key null: neither is a key.
  explicit RegistryKey(HKEY key) : key(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
  ~RegistryKey() {
    if (key) RegCloseKey(key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens path under HKEY_LOCAL_MACHINE for reading; false when it cannot.
  bool OpenLocalMachine(LPCWSTR path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    key = opened;
    return key != nullptr;
  }

  bool IsOpen() const { return key != nullptr; }
  HKEY Get() const { return key; }

 private:
  HKEY key = nullptr;
};

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set(set) {}
  ~DeviceInfoSet() {
    if (IsOpen()) SetupDiDestroyDeviceInfoList(set);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  bool IsOpen() const { return set != INVALID_HANDLE_VALUE && set != nullptr; }
  HDEVINFO Get() const { return set; }

 private:
  HDEVINFO set;
};

#endif  // CORVANE_WINDOWS_ENUMERATION_OWNED_HANDLES_H_
