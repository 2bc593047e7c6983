#include "windows/enumeration/usb_serial_number.h"

#include "windows/enumeration/owned_handles.h"
#include "windows/enumeration/wide_text.h"

namespace {

using GetDevicePropertyFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE,
                                                DWORD, DWORD*, DWORD);

// DEVPKEY_Device_ContainerId, spelled out so that no property-key header is needed.
const DEVPROPKEY kContainerIdKey = {{0x8c7ed206, 0x3f8a, 0x4827, {0xb3, 0xab, 0xae, 0x9e, 0x1f, 0xae, 0xfc, 0x6c}},
                                    2};

constexpr DWORD kPropertyBufferBytes = 2000;
// Texts are read into buffers of 1000 code units, 2000 bytes on Windows.
constexpr size_t kTextUnits = 1000;
constexpr int kGuidTextCapacity = 1000;
// A registry key name has at most 255 characters; one that long does not fit
// with its terminator and is passed over.
constexpr DWORD kKeyNameCapacity = 255;

// SetupDiGetDevicePropertyW is missing from old systems, so it is found by
// name on every call rather than imported.
GetDevicePropertyFunction FindGetDeviceProperty() {
  HMODULE setupapi = GetModuleHandleA("Setupapi.dll");
  if (!setupapi) return nullptr;
  return reinterpret_cast<GetDevicePropertyFunction>(GetProcAddress(setupapi, "SetupDiGetDevicePropertyW"));
}

// The container ID as StringFromGUID2 writes it, or the empty text.
std::u16string ContainerText(HDEVINFO set, SP_DEVINFO_DATA* device) {
  GetDevicePropertyFunction getDeviceProperty = FindGetDeviceProperty();
  if (!getDeviceProperty) return {};
  alignas(GUID) BYTE property[kPropertyBufferBytes];
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (!getDeviceProperty(set, device, &kContainerIdKey, &type, property, sizeof property, &size, 0)) return {};
  // Less than a GUID would leave part of it unwritten.
  if (size < sizeof(GUID)) return {};
  WCHAR text[kGuidTextCapacity];
  int written = StringFromGUID2(*reinterpret_cast<const GUID*>(property), text, kGuidTextCapacity);
  if (written <= 0) return {};
  return TextFromWide(text, static_cast<size_t>(written));
}

// Whether the "ContainerID" of the instance key at path is exactly containerText.
bool HasContainer(const WideString& path, const std::u16string& containerText) {
  RegistryKey instance;
  if (!instance.OpenLocalMachine(path.c_str())) return false;
  WCHAR value[kTextUnits];
  DWORD size = sizeof value;
  if (RegQueryValueExW(instance.Get(), L"ContainerID", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  return TextFromWideBytes(value, size, sizeof value) == containerText;
}

}  // namespace

std::u16string LookupUsbSerialNumber(const std::optional<std::u16string>& vendorId,
                                     const std::optional<std::u16string>& productId, HDEVINFO set,
                                     SP_DEVINFO_DATA* device) {
  if (!vendorId || !productId) return {};
  std::u16string containerText = ContainerText(set, device);
  if (containerText.empty()) return {};

  // Concatenated rather than printed: the wide printf's %s means a narrow
  // text to one compiler and a wide one to another.
  WideString devicePath = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_";
  devicePath += WideFromText(*vendorId);
  devicePath += L"&PID_";
  devicePath += WideFromText(*productId);
  RegistryKey deviceKey;
  if (!deviceKey.OpenLocalMachine(devicePath.c_str())) return {};

  DWORD subKeys = 0;
  if (RegQueryInfoKeyA(deviceKey.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  for (DWORD i = 0; i < subKeys; ++i) {
    WCHAR name[kKeyNameCapacity + 1];
    DWORD nameLength = kKeyNameCapacity;
    if (RegEnumKeyExW(deviceKey.Get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      continue;
    }
    std::u16string instanceName = TextFromWide(name, nameLength < kKeyNameCapacity ? nameLength : kKeyNameCapacity);
    // The first match in index order wins; later subkeys are not read.
    if (HasContainer(devicePath + L"\\" + WideFromText(instanceName), containerText)) return instanceName;
  }
  return {};
}
