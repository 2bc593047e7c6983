// Test-only: the SetupAPI and registry calls as the enumeration makes them,
// run on the calling (loop) thread, so a fixture can be read back.
//
//   walkSetup({ flags = 0xA, idSize = 1000, propertyBytes = 1000 * sizeof(WCHAR) })
//       -> { devices: [{ instanceId, locationInformation, friendlyName, mfg,
//                        portName, containerId }], endError }
//       each field a text, or { error, required } when its call failed
//   queryValue(path, name, bytes) -> { status, type, size, text, terminated }
//   subkeys(path) -> { status, count, names, afterLast }
//   openKey(path) -> { status, handle }      the key stays open
#include <cstring>
#include <stdexcept>

#include "platform/sim/control/bindings.h"
#include "platform/sim/text.h"

namespace corvane::sim::control {
namespace {

// Runs SetupAPI and registry calls for JavaScript tests and turns their outcome into plain
// objects. walkSetup opens one device set, hands its devices one by one to DeviceEntry and then
// destroys the set; the registry functions each open a key below HKEY_LOCAL_MACHINE from a path
// argument. A failed call is reported as data, with its code in the result, while a wrong argument
// or a device set that cannot be opened throws. openKey alone leaves its key open for the caller.
constexpr DWORD kUntouchedCount = 0xDEADBEEF;

using GetDeviceProperty = decltype(&SetupDiGetDevicePropertyW);

const DEVPROPKEY kContainerIdKey = {{0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};

// The units of a wide buffer, up to its first NUL or its end.
Napi::String WideText(Napi::Env env, const WCHAR* text, size_t units) {
  std::u16string result;
  // The units bound is tested before text[i] is read, so a buffer filled to its end without a NUL
  // is not overrun.
  for (size_t i = 0; i < units && text[i] != 0; ++i) result.push_back(static_cast<char16_t>(text[i]));
  return Napi::String::New(env, result);
}

// The error comes in as an argument, so callers read GetLastError() before the N-API calls in here
// can run and change it.
Napi::Object Failure(Napi::Env env, DWORD error, DWORD required) {
  Napi::Object failure = Napi::Object::New(env);
  failure.Set("error", error);
  failure.Set("required", required);
  return failure;
}

// A missing options object, a missing option and a value that is not a number all give the
// fallback, so a test names just the sizes it wants to vary.
DWORD OptionNumber(const Napi::Value& options, const char* name, DWORD fallback) {
  if (!options.IsObject()) return fallback;
  const Napi::Value value = options.As<Napi::Object>().Get(name);
  return value.IsNumber() ? static_cast<DWORD>(value.As<Napi::Number>().Int64Value()) : fallback;
}

Napi::Value DeviceEntry(Napi::Env env, HDEVINFO set, SP_DEVINFO_DATA* data, DWORD idSize, DWORD propertyBytes,
                        GetDeviceProperty getProperty) {
  Napi::Object entry = Napi::Object::New(env);
  // One unit more than the call is told about, zero-filled: even idSize 0 gives a real buffer, and
  // a small idSize provokes the too-small failure without risk of a write past the end.
  std::vector<WCHAR> id(idSize + 1);
  DWORD required = 0;
  entry.Set("instanceId", SetupDiGetDeviceInstanceIdW(set, data, id.data(), idSize, &required)
                              ? Napi::Value(WideText(env, id.data(), idSize))
                              : Napi::Value(Failure(env, GetLastError(), required)));
  const std::pair<const char*, DWORD> properties[] = {
      {"locationInformation", SPDRP_LOCATION_INFORMATION}, {"friendlyName", SPDRP_FRIENDLYNAME}, {"mfg", SPDRP_MFG}};
  for (const auto& [name, code] : properties) {
    // The extra unit also covers an odd byte count: propertyBytes 5 gives 5 / 2 + 1 = 3 units, 6
    // bytes, enough for the 5 the call may write. A fresh zeroed buffer for each property keeps
    // text of the previous one out.
    std::vector<WCHAR> buffer(propertyBytes / sizeof(WCHAR) + 1);
    DWORD type = 0;
    required = 0;
    const BOOL ok = SetupDiGetDeviceRegistryPropertyW(set, data, code, &type, reinterpret_cast<PBYTE>(buffer.data()),
                                                      propertyBytes, &required);
    entry.Set(name, ok ? Napi::Value(WideText(env, buffer.data(), propertyBytes / sizeof(WCHAR)))
                       : Napi::Value(Failure(env, GetLastError(), required)));
  }
  HKEY key = SetupDiOpenDevRegKey(set, data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, not as null, so a null check
  // would miss it.
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
    entry.Set("portName", Failure(env, GetLastError(), 0));
  } else {
    WCHAR name[1000];
    DWORD size = sizeof(name);
    const LSTATUS status = RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<PBYTE>(name), &size);
    // The registry functions return their error instead of setting the last error, so status is
    // used here. The array is not initialised and stored text may lack a NUL, so the returned size
    // is the limit: "COM3" with its NUL is 10 bytes, 5 units, and WideText stops after 4.
    entry.Set("portName", status == ERROR_SUCCESS ? Napi::Value(WideText(env, name, size / sizeof(WCHAR)))
                                                  : Napi::Value(Failure(env, status, size)));
    RegCloseKey(key);
  }
  // Without the looked-up function the entry has no containerId at all, which a test can tell from
  // the { error, required } of a failed call.
  if (getProperty != nullptr) {
    BYTE buffer[64];
    DEVPROPTYPE type = 0;
    required = 0;
    if (getProperty(set, data, &kContainerIdKey, &type, buffer, sizeof(buffer), &required, 0)) {
      GUID guid;
      // Copied out because the byte buffer has no alignment guarantee for a GUID.
      std::memcpy(&guid, buffer, sizeof(guid));
      WCHAR text[40];
      // The length counts the NUL: 39 for a GUID, of which WideText keeps 38. When the conversion
      // fails it is 0, so the uninitialised text is not read and containerId becomes an empty
      // string.
      const int length = StringFromGUID2(guid, text, 40);
      entry.Set("containerId", WideText(env, text, length));
      entry.Set("containerType", type);
    } else {
      entry.Set("containerId", Failure(env, GetLastError(), required));
    }
  }
  return entry;
}

Napi::Value WalkSetupBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const DWORD flags = OptionNumber(info[0], "flags", DIGCF_PRESENT | DIGCF_PROFILE);
  const DWORD idSize = OptionNumber(info[0], "idSize", 1000);
  const DWORD propertyBytes = OptionNumber(info[0], "propertyBytes", 1000 * sizeof(WCHAR));
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClassGuid, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) throw std::runtime_error("walkSetup: SetupDiGetClassDevsA failed");
  // Looked up at run time, so a test can make the function absent; the result is then null and
  // DeviceEntry skips the container. The step through void (*)() is the form of this cast that
  // GCC's -Wcast-function-type accepts.
  auto getProperty = reinterpret_cast<GetDeviceProperty>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("Setupapi.dll"), "SetupDiGetDevicePropertyW")));
  Napi::Array devices = Napi::Array::New(env);
  DWORD endError = 0;
  // The walk has no count to go by: it ends at the first index that fails. A normal end and a real
  // error look alike here, so the code is handed back as endError.
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data = {};
    // SetupAPI checks cbSize to tell the structure's version and refuses the call when it is not
    // set.
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(set, index, &data)) {
      // Read before the set is destroyed, since that call may change the last error.
      endError = GetLastError();
      break;
    }
    devices.Set(index, DeviceEntry(env, set, &data, idSize, propertyBytes, getProperty));
  }
  SetupDiDestroyDeviceInfoList(set);
  Napi::Object walk = Napi::Object::New(env);
  walk.Set("devices", devices);
  walk.Set("endError", endError);
  return walk;
}

std::u16string Units(const Napi::CallbackInfo& info, size_t index) {
  // An argument that was not passed reads as undefined and is refused here too. The message counts
  // from 1, so index 0 is "argument 1".
  if (!info[index].IsString())
    throw std::invalid_argument("argument " + std::to_string(index + 1) + " must be a string");
  return info[index].As<Napi::String>().Utf16Value();
}

// The text as a NUL-terminated WCHAR array.
std::vector<WCHAR> WideArg(const std::u16string& units) {
  std::vector<WCHAR> wide(units.begin(), units.end());
  wide.push_back(0);
  return wide;
}

Napi::Value QueryValueBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const auto path = WideArg(Units(info, 0));
  const auto name = WideArg(Units(info, 1));
  const DWORD bytes = Uint32Arg(info, 2);
  Napi::Object result = Napi::Object::New(env);
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.data(), 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, 0x2A);  // '*' marks bytes never written
    DWORD type = 0;
    DWORD size = bytes;
    status = RegQueryValueExW(key, name.data(), nullptr, &type, reinterpret_cast<PBYTE>(buffer.data()), &size);
    // On failure no text is taken from the buffer, but size is still reported: for a buffer that
    // is too small, RegQueryValueExW puts the needed byte count there.
    const size_t units = status == ERROR_SUCCESS ? size / sizeof(WCHAR) : 0;
    result.Set("type", type);
    result.Set("size", size);
    result.Set("text", WideText(env, buffer.data(), units));
    // Looks at the last stored unit, as the registry keeps text with or without its NUL. "COM3"
    // stored in 10 bytes has 5 units and ends in 0, so true; stored in 8 bytes its last unit is
    // '3', so false.
    result.Set("terminated", units > 0 && buffer[units - 1] == 0);
    result.Set("untouched", buffer[0] == 0x2A);
    RegCloseKey(key);
  }
  // Holds the open error when the key did not open, and the other fields are then missing;
  // otherwise it is the outcome of the query.
  result.Set("status", status);
  return result;
}

Napi::Value SubkeysBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const auto path = WideArg(Units(info, 0));
  Napi::Object result = Napi::Object::New(env);
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.data(), 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    DWORD count = kUntouchedCount;
    status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    result.Set("count", count);
    Napi::Array names = Napi::Array::New(env);
    for (DWORD i = 0; i < count; ++i) {
      WCHAR name[256];
      // Set again for each key, because the call replaces it with the length of the name it found;
      // a short name would otherwise shrink the room for the next.
      DWORD length = 255;
      const LSTATUS listed = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      // A failed index keeps its place in the array as a number, so names[i] still belongs to
      // subkey i.
      names.Set(i, listed == ERROR_SUCCESS ? Napi::Value(WideText(env, name, length))
                                           : Napi::Value(Napi::Number::New(env, listed)));
    }
    result.Set("names", names);
    WCHAR name[256];
    DWORD length = 255;
    // Asks for the index just past the last subkey, to show which code ends an enumeration.
    result.Set("afterLast", RegEnumKeyExW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
  }
  result.Set("status", status);
  return result;
}

Napi::Value OpenKeyBinding(const Napi::CallbackInfo& info) {
  const auto path = WideArg(Units(info, 0));
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.data(), 0, KEY_READ, &key);
  Napi::Object result = Napi::Object::New(info.Env());
  result.Set("status", status);
  // Ownership of the key passes to the caller with this number; null means there is nothing to
  // close.
  result.Set("handle",
             status == ERROR_SUCCESS ? FdValue(info.Env(), reinterpret_cast<uintptr_t>(key)) : info.Env().Null());
  return result;
}

}  // namespace

void RegisterSetupProbes(Napi::Object exports) {
  Export(exports, "walkSetup", WalkSetupBinding);
  Export(exports, "queryValue", QueryValueBinding);
  Export(exports, "subkeys", SubkeysBinding);
  Export(exports, "openKey", OpenKeyBinding);
}

}  // namespace corvane::sim::control
