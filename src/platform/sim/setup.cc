// The SetupAPI functions over the device-setup database of the fixture.
#include <cstring>

#include "platform/sim/setup_db.h"
#include "platform/sim/state.h"
#include "platform/sim/text.h"

using namespace corvane::sim;

namespace {

// DEVPKEY_Device_ContainerId.
const DEVPROPKEY kContainerIdKey = {{0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
constexpr DEVPROPTYPE kDevpropTypeGuid = 0x0D;
constexpr DWORD kDiregDrv = 2;
constexpr DWORD kDicsFlagConfigSpecific = 2;

// Lock held. The member of the set that the record names (Reserved holds its
// index plus one, as SetupDiEnumDeviceInfo wrote it), or null with the last
// error set.
const SetupDevice* Member(HDEVINFO set, const SP_DEVINFO_DATA* record) {
  // The lookup also checks the kind of object, and its result keeps the set alive during the
  // checks below.
  auto info = FindHandle<DeviceInfoSet>(set, Kind::kDeviceInfoSet);
  if (!info) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The caller has to fill in cbSize before the call. A null record and a wrong size give
  // different codes.
  if (record == nullptr || record->cbSize != sizeof(SP_DEVINFO_DATA)) {
    Fail(record == nullptr ? ERROR_INVALID_PARAMETER : kErrorInvalidUserBuffer);
    return nullptr;
  }
  // Valid values run from 1 to the number of members, and 0 is what a zeroed record holds before
  // it is enumerated. In a set of 3, the value 3 means index 2 and 4 is refused.
  if (record->Reserved == 0 || record->Reserved > info->members.size()) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The bare pointer outlasts the local reference because the set in the handle table still owns
  // the device; use it only while the lock is held.
  return info->members[record->Reserved - 1].get();
}

// An empty prefix matches any text, which is how a call without an enumerator keeps devices of
// different buses.
bool StartsWithIgnoringCase(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && SameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// A new set of the present devices of the class (DIGCF_PROFILE changes
// nothing: the machine has one hardware profile). An enumerator keeps the
// devices whose instance ID begins with it and a backslash.
CORVANE_SIM_API HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND, DWORD Flags) {
  Lock lock(S().mutex);
  // The GUID is turned into text before the arguments are checked, so null needs its own case
  // here.
  const LogArg guidArg = ClassGuid != nullptr ? Text(GuidText(*ClassGuid).c_str()) : LogArg();
  if (auto fault = Enter("SetupDiGetClassDevsA", {guidArg, Text(Enumerator), Num(Flags)})) {
    SetLastError(*fault);
    return INVALID_HANDLE_VALUE;
  }
  // A call without a class must ask for all classes by flag; otherwise it fails before a set is
  // made.
  if (ClassGuid == nullptr && (Flags & kDigcfAllClasses) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_shared<DeviceInfoSet>();
  // With the backslash added, "USB" keeps "USB\A\1" but not "USBPRINT\A\1".
  const std::u16string prefix = Enumerator != nullptr ? UnitsFromUtf8(Enumerator) + u"\\" : u"";
  for (const auto& device : S().setupDevices) {
    if (ClassGuid != nullptr && !SameGuid(device->classGuid, *ClassGuid)) continue;
    // Devices that are not present drop out only if the caller passes DIGCF_PRESENT; without the
    // flag they stay in the set.
    if ((Flags & DIGCF_PRESENT) != 0 && !device->present) continue;
    if (!StartsWithIgnoringCase(device->instanceId, prefix)) continue;
    // The set shares the device objects, so it keeps its members when LoadSetup later installs
    // another list. If nothing matches, the caller still gets a valid, empty set, whose
    // enumeration ends at index 0.
    set->members.push_back(device);
  }
  return HandleOf(AddHandle(set));
}

// Fills the record that the other functions take to find the device again through Member. Callers
// set cbSize, then count MemberIndex up from 0 until the code is ERROR_NO_MORE_ITEMS.
CORVANE_SIM_API BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                                  PSP_DEVINFO_DATA DeviceInfoData) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiEnumDeviceInfo", {Ptr(DeviceInfoSet), Num(MemberIndex)})) return Fail(*fault);
  // The parameter has the same name as the type and hides it, so the type is written out in full.
  auto info = FindHandle<corvane::sim::DeviceInfoSet>(DeviceInfoSet, Kind::kDeviceInfoSet);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (DeviceInfoData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(kErrorInvalidUserBuffer);
  if (MemberIndex >= info->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
  const SetupDevice& device = *info->members[MemberIndex];
  DeviceInfoData->ClassGuid = device.classGuid;
  DeviceInfoData->DevInst = device.devInst;
  // Stored one higher than the index, so the first device gets 1 and Member can refuse 0 as a
  // record that was never filled.
  DeviceInfoData->Reserved = MemberIndex + 1;
  return TRUE;
}

// Sizes in characters, the NUL included.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                        LPDWORD RequiredSize) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiGetDeviceInstanceIdW", {Ptr(DeviceInfoSet), Num(DeviceInstanceIdSize)})) {
    return Fail(*fault);
  }
  const SetupDevice* device = Member(DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  const auto needed = static_cast<DWORD>(device->instanceId.size() + 1);
  // Set before the buffer is checked, so a first call with a null buffer learns the size.
  // "USB\A\1" has 7 characters and needs 8.
  if (RequiredSize != nullptr) *RequiredSize = needed;
  if (DeviceInstanceId == nullptr || DeviceInstanceIdSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  CopyWide(device->instanceId, DeviceInstanceId);
  return TRUE;
}

// A property the device lacks gives ERROR_INVALID_DATA; one that does not fit
// ERROR_INSUFFICIENT_BUFFER with the type and size needed, and no data.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, LPDWORD PropertyRegDataType,
                                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                              LPDWORD RequiredSize) {
  Lock lock(S().mutex);
  if (auto fault =
          Enter("SetupDiGetDeviceRegistryPropertyW", {Ptr(DeviceInfoSet), Num(Property), Num(PropertyBufferSize)})) {
    return Fail(*fault);
  }
  const SetupDevice* device = Member(DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  auto found = device->properties.find(Property);
  if (found == device->properties.end()) return Fail(kErrorInvalidData);
  const RegistryValue& value = found->second;
  const auto size = static_cast<DWORD>(value.data.size());
  if (PropertyRegDataType != nullptr) *PropertyRegDataType = value.type;
  if (RequiredSize != nullptr) *RequiredSize = size;
  // A null buffer fails here even if the property is empty, so a caller asking for the size should
  // expect FALSE with this code and then read RequiredSize.
  if (PropertyBuffer == nullptr || PropertyBufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(PropertyBuffer, value.data.data(), size);
  return TRUE;
}

// The hardware key (DIREG_DEV) when the fixture gives one; the driver key is
// not simulated.
CORVANE_SIM_API HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                                                 DWORD HwProfile, DWORD KeyType, REGSAM samDesired) {
  // Failure is INVALID_HANDLE_VALUE and not null, so callers have to compare with that.
  const HKEY kFailed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiOpenDevRegKey",
                         {Ptr(DeviceInfoSet), Num(Scope), Num(HwProfile), Num(KeyType), Num(samDesired)})) {
    SetLastError(*fault);
    return kFailed;
  }
  const SetupDevice* device = Member(DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return kFailed;
  // Both scopes are accepted and lead to the same key, as HwProfile is only passed to Enter. A
  // request for the driver key is valid here too, and fails below as a key that does not exist.
  if ((Scope != DICS_FLAG_GLOBAL && Scope != kDicsFlagConfigSpecific) ||
      (KeyType != DIREG_DEV && KeyType != kDiregDrv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFailed;
  }
  if (KeyType != DIREG_DEV || !device->hardwareKey) {
    SetLastError(kErrorKeyDoesNotExist);
    return kFailed;
  }
  auto key = std::make_shared<RegistryKey>();
  // The key shares the device's node, so it can still be read after the device set is destroyed.
  key->node = device->hardwareKey;
  return reinterpret_cast<HKEY>(HandleOf(AddHandle(key)));
}

CORVANE_SIM_API BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiDestroyDeviceInfoList", {Ptr(DeviceInfoSet)})) return Fail(*fault);
  // Checked before the close, so that a handle to another kind of object is refused here and stays
  // open.
  if (!FindHandle<corvane::sim::DeviceInfoSet>(DeviceInfoSet, Kind::kDeviceInfoSet)) return Fail(ERROR_INVALID_HANDLE);
  CloseHandleLocked(HandleValue(DeviceInfoSet));
  return TRUE;
}

// Only DEVPKEY_Device_ContainerId is simulated: its 16 GUID bytes, type
// DEVPROP_TYPE_GUID. Any other key, or a device without a container ID,
// gives ERROR_NOT_FOUND.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                      const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                                      PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                      LPDWORD RequiredSize, DWORD Flags) {
  Lock lock(S().mutex);
  // Enter gets its arguments before the null check below, so the key's fields are read only if
  // there is a key.
  const LogArg keyArg = PropertyKey != nullptr ? Text(GuidText(PropertyKey->fmtid).c_str()) : LogArg();
  const LogArg pidArg = PropertyKey != nullptr ? Num(PropertyKey->pid) : LogArg();
  if (auto fault = Enter("SetupDiGetDevicePropertyW",
                         {Ptr(DeviceInfoSet), keyArg, pidArg, Num(PropertyBufferSize), Num(Flags)})) {
    return Fail(*fault);
  }
  const SetupDevice* device = Member(DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  // The type is a required output, unlike RequiredSize, which may be null.
  if (PropertyKey == nullptr || PropertyType == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (Flags != 0) return Fail(kErrorInvalidFlags);
  // Both the format GUID and the pid have to match; the right GUID with another pid is not found.
  // The last test also makes sure that there is a container ID to copy further down.
  if (!SameGuid(PropertyKey->fmtid, kContainerIdKey.fmtid) || PropertyKey->pid != kContainerIdKey.pid ||
      !device->containerId) {
    return Fail(kErrorNotFound);
  }
  *PropertyType = kDevpropTypeGuid;
  if (RequiredSize != nullptr) *RequiredSize = sizeof(GUID);
  // By now the type and size are written, so a buffer of 8 bytes gets no data but the caller
  // learns that 16 are needed.
  if (PropertyBuffer == nullptr || PropertyBufferSize < sizeof(GUID)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Copies the GUID as it lies in memory, not as text.
  std::memcpy(PropertyBuffer, &*device->containerId, sizeof(GUID));
  return TRUE;
}
