// The SetupAPI functions over the device-setup database of the scenario.
#include <algorithm>
#include <cstring>

#include "sim-windows/state.h"

using namespace corvane::sim;

namespace {

// DEVPKEY_Device_ContainerId.
const DEVPROPKEY kContainerIdKey = {{0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
// Stored in *PropertyType by SetupDiGetDevicePropertyW when the device has a container ID.
constexpr DEVPROPTYPE kDevpropTypeGuid = 0x0D;

// A snapshot: the devices are copied in when the set is made, so a later change to the scenario's
// list does not shift the indexes of an open set. The position in members is what identifies a
// device to the other calls.
struct DeviceInfoSet : Object {
  DeviceInfoSet() : Object(Kind::kDeviceInfoSet) {}
  std::vector<ScenarioDevice> members;
};

// Lock held. After logging and the fault switch: the member of the set that
// the record names (Reserved holds its index plus one, as
// SetupDiEnumDeviceInfo wrote it), or null with the last error set.
const ScenarioDevice* Member(const char* call, std::optional<DWORD> fault, HDEVINFO set,
                             const SP_DEVINFO_DATA* record) {
  // The fault was taken by the caller's Enter, which also logged the call. It wins over a bad
  // handle: with both, the last error is the fault's code.
  auto info = FindHandle<DeviceInfoSet>(set, Kind::kDeviceInfoSet);
  if (fault || !info) {
    Fail(fault ? *fault : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Valid numbers run from 1 to the member count: with 3 members 1 and 3 pass, while 0 and 4
  // abort. The zero test has to stay, as the subtraction below would otherwise wrap.
  if (record->cbSize != sizeof(SP_DEVINFO_DATA) || record->Reserved == 0 || record->Reserved > info->members.size()) {
    Unsupported(call, "with a device record that SetupDiEnumDeviceInfo did not fill for this set");
  }
  // The pointer leads into the set's own vector. It outlives the local shared_ptr because the
  // handle table still holds the set, and it may be used while the caller keeps the lock.
  return &info->members[record->Reserved - 1];
}

// Copies the bytes if they fit, else fails with ERROR_INSUFFICIENT_BUFFER;
// the size needed goes to *required either way.
BOOL CopyOut(const void* data, DWORD size, PBYTE buffer, DWORD capacity, LPDWORD required) {
  // Stored before the size test, so a caller may ask with capacity 0 and then allocate: for a GUID
  // it reads 16 along with the error.
  if (required != nullptr) *required = size;
  if (capacity < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, data, size);
  return TRUE;
}

}  // namespace

// A new set of the present devices of the Ports class: the one walk the
// module makes (DIGCF_PROFILE changes nothing, the machine has one profile).
CORVANE_SIM_API HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                                     DWORD Flags) {
  // Must come before Enter, whose arguments already dereference the GUID for the log.
  if (ClassGuid == nullptr) Unsupported("SetupDiGetClassDevsA", "without a class");
  Lock lock(S().mutex);
  // A fault set by the test is delivered before the arguments are checked. Failure is
  // INVALID_HANDLE_VALUE here, not null.
  if (auto fault = Enter("SetupDiGetClassDevsA", {Text(GuidText(*ClassGuid).c_str()), Text(Enumerator), Num(Flags)})) {
    Fail(*fault);
    return INVALID_HANDLE_VALUE;
  }
  if (!SameGuid(*ClassGuid, kPortsClassGuid) || Enumerator != nullptr || hwndParent != nullptr ||
      Flags != (DIGCF_PRESENT | DIGCF_PROFILE)) {
    Unsupported("SetupDiGetClassDevsA", "other than for the present devices of the Ports class");
  }
  auto set = std::make_shared<DeviceInfoSet>();
  // Keeps the scenario's order, so MemberIndex counts the matching devices in that order. No match
  // still gives a valid, empty set, whose first enumeration step ends with ERROR_NO_MORE_ITEMS.
  std::copy_if(
      S().setupDevices.begin(), S().setupDevices.end(), std::back_inserter(set->members),
      [](const ScenarioDevice& device) { return device.present && SameGuid(device.classGuid, kPortsClassGuid); });
  return HandleOf(AddHandle(set));
}

// Fills the caller's record with the number by which Member finds the device again, so it has to
// run before the calls that take a record. The caller sets cbSize first and counts MemberIndex up
// from 0.
CORVANE_SIM_API BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                                  PSP_DEVINFO_DATA DeviceInfoData) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiEnumDeviceInfo", {Ptr(DeviceInfoSet), Num(MemberIndex)})) return Fail(*fault);
  // The parameter hides the struct of the same name, hence the leading colons.
  auto info = FindHandle<::DeviceInfoSet>(DeviceInfoSet, Kind::kDeviceInfoSet);
  if (!info) return Fail(ERROR_INVALID_HANDLE);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) Unsupported("SetupDiEnumDeviceInfo", "with a wrong cbSize");
  // The normal end of the walk: with 2 members, indexes 0 and 1 succeed and 2 stops here, leaving
  // the record untouched.
  if (MemberIndex >= info->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
  DeviceInfoData->ClassGuid = info->members[MemberIndex].classGuid;
  DeviceInfoData->DevInst = MemberIndex + 1;
  // One more than the index, so that a zeroed record is told apart from the first member: index 0
  // is stored as 1.
  DeviceInfoData->Reserved = MemberIndex + 1;
  return TRUE;
}

// Sizes in characters, the NUL included.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                        LPDWORD RequiredSize) {
  Lock lock(S().mutex);
  auto fault = Enter("SetupDiGetDeviceInstanceIdW", {Ptr(DeviceInfoSet), Num(DeviceInstanceIdSize)});
  // Member gets the fault instead of an early return here, so that it sets the last error for both
  // a fault and a bad handle.
  const ScenarioDevice* device = Member("SetupDiGetDeviceInstanceIdW", fault, DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  // An ID of 20 units needs 21. The count is in characters, whereas CopyOut works in bytes.
  const auto needed = static_cast<DWORD>(device->instanceId.size() + 1);
  if (RequiredSize != nullptr) *RequiredSize = needed;
  if (DeviceInstanceIdSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Widens each UTF-16 unit to one WCHAR; a byte copy would pack the units wrongly where WCHAR has
  // 4 bytes.
  std::copy(device->instanceId.begin(), device->instanceId.end(), DeviceInstanceId);
  DeviceInstanceId[needed - 1] = 0;
  return TRUE;
}

// A property the device lacks gives ERROR_INVALID_DATA; one that does not fit
// ERROR_INSUFFICIENT_BUFFER with the size needed, and no data.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, LPDWORD PropertyRegDataType,
                                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                              LPDWORD RequiredSize) {
  Lock lock(S().mutex);
  auto fault = Enter("SetupDiGetDeviceRegistryPropertyW", {Ptr(DeviceInfoSet), Num(Property), Num(PropertyBufferSize)});
  // Checked before Member, so an unmodelled property aborts even when a fault is set for this
  // call.
  if (PropertyRegDataType != nullptr ||
      (Property != SPDRP_MFG && Property != SPDRP_FRIENDLYNAME && Property != SPDRP_LOCATION_INFORMATION)) {
    Unsupported("SetupDiGetDeviceRegistryPropertyW", "for a type or a property other than the three texts");
  }
  const ScenarioDevice* device = Member("SetupDiGetDeviceRegistryPropertyW", fault, DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  auto found = device->properties.find(Property);
  if (found == device->properties.end()) return Fail(kErrorInvalidData);
  // The scenario decides whether the stored text ends in a NUL, and the size follows: with a
  // 4-byte WCHAR, "COM" takes 16 bytes terminated and 12 without. A caller has to go by the size,
  // not look for a NUL.
  const std::vector<uint8_t> data = WideData(found->second.text, found->second.terminated);
  return CopyOut(data.data(), static_cast<DWORD>(data.size()), PropertyBuffer, PropertyBufferSize, RequiredSize);
}

// The hardware key, when the scenario gives the device one.
CORVANE_SIM_API HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                                                 DWORD HwProfile, DWORD KeyType, REGSAM samDesired) {
  // The failure value of this call is INVALID_HANDLE_VALUE cast to a key, so a test against null
  // would miss it.
  const HKEY kFailed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  Lock lock(S().mutex);
  auto fault =
      Enter("SetupDiOpenDevRegKey", {Ptr(DeviceInfoSet), Num(Scope), Num(HwProfile), Num(KeyType), Num(samDesired)});
  if (Scope != DICS_FLAG_GLOBAL || HwProfile != 0 || KeyType != DIREG_DEV || samDesired != KEY_READ) {
    Unsupported("SetupDiOpenDevRegKey", "other than for reading the global hardware key");
  }
  const ScenarioDevice* device = Member("SetupDiOpenDevRegKey", fault, DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return kFailed;
  if (!device->hardwareKey) {
    Fail(kErrorKeyDoesNotExist);
    return kFailed;
  }
  // The node is built anew for this handle from a copy of the device's values and has no subkeys.
  // It is not linked into the tree at S().registry.
  return OpenKey(std::make_shared<RegNode>(RegNode{u"Device Parameters", {}, *device->hardwareKey}));
}

// Ends the life of a set made by SetupDiGetClassDevsA. Records filled from it are of no use
// afterwards, as Member no longer finds the handle.
CORVANE_SIM_API BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  Lock lock(S().mutex);
  if (auto fault = Enter("SetupDiDestroyDeviceInfoList", {Ptr(DeviceInfoSet)})) return Fail(*fault);
  // The kind is checked first because CloseHandleLocked takes a bare number: without this, the
  // handle of a thread or an event would be closed here too.
  if (!FindHandle<::DeviceInfoSet>(DeviceInfoSet, Kind::kDeviceInfoSet)) return Fail(ERROR_INVALID_HANDLE);
  CloseHandleLocked(HandleValue(DeviceInfoSet));
  return TRUE;
}

// Only DEVPKEY_Device_ContainerId is modelled: its 16 GUID bytes, type
// DEVPROP_TYPE_GUID; a device without a container ID gives ERROR_NOT_FOUND.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                      const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                                      PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                      LPDWORD RequiredSize, DWORD Flags) {
  // Tested ahead of the lock and the log because Enter's arguments read the key's fields.
  if (PropertyKey == nullptr) Unsupported("SetupDiGetDevicePropertyW", "without a property key");
  Lock lock(S().mutex);
  auto fault = Enter("SetupDiGetDevicePropertyW", {Ptr(DeviceInfoSet), Text(GuidText(PropertyKey->fmtid).c_str()),
                                                   Num(PropertyKey->pid), Num(PropertyBufferSize), Num(Flags)});
  // A property key is the pair of fmtid and pid; a match in one half is not enough.
  if (!SameGuid(PropertyKey->fmtid, kContainerIdKey.fmtid) || PropertyKey->pid != kContainerIdKey.pid || Flags != 0) {
    Unsupported("SetupDiGetDevicePropertyW", "for a property other than the container ID");
  }
  const ScenarioDevice* device = Member("SetupDiGetDevicePropertyW", fault, DeviceInfoSet, DeviceInfoData);
  if (device == nullptr) return FALSE;
  if (!device->containerId) return Fail(ERROR_NOT_FOUND);
  *PropertyType = kDevpropTypeGuid;
  // The type is already stored at this point, so a first call with capacity 0 learns both the type
  // and the size, 16, although it fails.
  return CopyOut(&*device->containerId, sizeof(GUID), PropertyBuffer, PropertyBufferSize, RequiredSize);
}
