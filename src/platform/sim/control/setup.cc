// loadSetup: the scenario fixture of the device-setup database and the
// registry (format described at the top of test/support/sim.js).
#include <cctype>
#include <set>
#include <stdexcept>

#include "platform/sim/control/bindings.h"
#include "platform/sim/text.h"

namespace corvane::sim::control {
namespace {

constexpr DWORD kRegBinary = 3;

// Returns the error instead of throwing it, so the throw stands at the place of the mistake and
// the compiler can see that the path ends there.
std::invalid_argument FixtureError(const std::string& where, const std::string& what) {
  return std::invalid_argument("loadSetup: " + where + " " + what);
}

// Misspelt fields would otherwise be dropped without a word.
void OnlyFields(const Napi::Object& object, const std::set<std::string>& allowed, const std::string& where) {
  Napi::Array names = object.GetPropertyNames();
  for (uint32_t i = 0; i < names.Length(); ++i) {
    const std::string name = names.Get(i).As<Napi::String>().Utf8Value();
    if (allowed.count(name) == 0) throw FixtureError(where, "has an unknown field \"" + name + "\"");
  }
}

// Separators are dropped before the digits are paired, so they may stand anywhere: "0a:ff, 10"
// gives 10, 255, 16, and "a:b" is the single byte 171. An empty text gives no bytes.
std::vector<uint8_t> HexBytes(const std::string& text, const std::string& where) {
  std::string digits;
  for (char c : text) {
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold for non-ASCII text.
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
    } else if (c != ',' && c != ' ' && c != ':') {
      throw FixtureError(where, "has a bad hex text");
    }
  }
  // Checked before pairing, so each substr below holds two digits. "abc" is refused here.
  if (digits.size() % 2 != 0) throw FixtureError(where, "has an odd number of hex digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// "text" | { text, terminated = true, type = REG_SZ } | { hex, type = REG_BINARY }
RegistryValue ValueFrom(const Napi::Value& value, const std::string& where) {
  RegistryValue result;
  if (value.IsString()) {
    // The short form asks for a terminated text, the same as the object form without a
    // "terminated" field.
    result.data = WideData(value.As<Napi::String>().Utf16Value(), true);
    return result;
  }
  if (!value.IsObject()) throw FixtureError(where, "must be a text or a value object");
  Napi::Object object = value.As<Napi::Object>();
  OnlyFields(object, {"text", "terminated", "hex", "type"}, where);
  const bool hasText = object.Get("text").IsString();
  const bool hasHex = object.Get("hex").IsString();
  // Equal flags mean both fields or neither. A field that is present but not a text counts as
  // missing, so { text: 5 } is refused here.
  if (hasText == hasHex) throw FixtureError(where, "needs exactly one of \"text\" and \"hex\"");
  if (hasText) {
    const Napi::Value terminated = object.Get("terminated");
    result.data = WideData(object.Get("text").As<Napi::String>().Utf16Value(),
                           terminated.IsUndefined() || terminated.ToBoolean().Value());
  } else {
    result.type = kRegBinary;
    result.data = HexBytes(object.Get("hex").As<Napi::String>().Utf8Value(), where);
  }
  // Runs after the defaults of both branches so that an explicit type wins: { hex: "01", type: 4 }
  // stores one byte with type 4. The data is not converted to suit the type.
  if (object.Get("type").IsNumber())
    result.type = static_cast<DWORD>(object.Get("type").As<Napi::Number>().Int64Value());
  return result;
}

std::vector<RegistryValue> ValuesFrom(const Napi::Value& value, const std::string& where) {
  std::vector<RegistryValue> values;
  // Missing values are an empty list, so a registry key can be given by its path alone.
  if (value.IsUndefined()) return values;
  if (!value.IsObject()) throw FixtureError(where, "values must be an object");
  Napi::Object object = value.As<Napi::Object>();
  Napi::Array names = object.GetPropertyNames();
  for (uint32_t i = 0; i < names.Length(); ++i) {
    const Napi::String name = names.Get(i).As<Napi::String>();
    // The place grows with the nesting, so an error can read: registry[0] value "PortName" has a
    // bad hex text. UTF-8 serves the message, while the stored name below is UTF-16.
    RegistryValue entry = ValueFrom(object.Get(name), where + " value \"" + name.Utf8Value() + "\"");
    entry.name = name.Utf16Value();
    values.push_back(std::move(entry));
  }
  return values;
}

GUID GuidFrom(const Napi::Value& value, const std::string& where) {
  GUID guid;
  // The text test guards the conversion after it. ParseGuid fills guid, and a failure throws
  // before the unfilled value could be returned.
  if (!value.IsString() || !ParseGuid(value.As<Napi::String>().Utf8Value(), &guid)) {
    throw FixtureError(where, "must be a GUID text {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  }
  return guid;
}

FixtureDevice DeviceFrom(const Napi::Value& value, const std::string& where) {
  if (!value.IsObject()) throw FixtureError(where, "must be an object");
  Napi::Object object = value.As<Napi::Object>();
  // A new device field has to be added to this list as well as read below, or fixtures that use it
  // are refused.
  OnlyFields(object,
             {"instanceId", "classGuid", "present", "locationInformation", "friendlyName", "mfg", "containerId",
              "hardwareKey"},
             where);
  FixtureDevice device;
  // The one field a device must have. The others, when undefined, leave the defaults of
  // FixtureDevice as they are.
  if (!object.Get("instanceId").IsString()) throw FixtureError(where, "needs an instanceId text");
  device.instanceId = object.Get("instanceId").As<Napi::String>().Utf16Value();
  if (!object.Get("classGuid").IsUndefined())
    device.classGuid = GuidFrom(object.Get("classGuid"), where + " classGuid");
  if (!object.Get("present").IsUndefined()) device.present = object.Get("present").ToBoolean().Value();
  // Pairs fixture fields with the property codes of the device-setup API. A field left out makes
  // no entry in properties, which keeps a missing property apart from an empty text.
  const std::pair<const char*, DWORD> properties[] = {
      {"locationInformation", SPDRP_LOCATION_INFORMATION}, {"friendlyName", SPDRP_FRIENDLYNAME}, {"mfg", SPDRP_MFG}};
  for (const auto& [name, code] : properties) {
    if (!object.Get(name).IsUndefined()) device.properties[code] = ValueFrom(object.Get(name), where + " " + name);
  }
  if (!object.Get("containerId").IsUndefined()) {
    device.containerId = GuidFrom(object.Get("containerId"), where + " containerId");
  }
  if (!object.Get("hardwareKey").IsUndefined()) {
    // An empty object assigns an empty list of values, while a missing field assigns nothing.
    device.hardwareKey = ValuesFrom(object.Get("hardwareKey"), where + " hardwareKey");
  }
  return device;
}

FixtureKey KeyFrom(const Napi::Value& value, const std::string& where) {
  if (!value.IsObject()) throw FixtureError(where, "must be an object");
  Napi::Object object = value.As<Napi::Object>();
  OnlyFields(object, {"key", "values"}, where);
  if (!object.Get("key").IsString()) throw FixtureError(where, "needs a key path text");
  FixtureKey key;
  key.path = object.Get("key").As<Napi::String>().Utf16Value();
  // The key's own place is passed on, so a mistake in a value names both the key's index and the
  // value.
  key.values = ValuesFrom(object.Get("values"), where);
  return key;
}

// Reads an optional array with one parser per item and keeps its order. Item is deduced from the
// parser, so DeviceFrom gives a list of FixtureDevice. Places count from 0, as in devices[0].
template <typename Item>
std::vector<Item> ListFrom(const Napi::Object& fixture, const char* field,
                           Item (*parse)(const Napi::Value&, const std::string&)) {
  std::vector<Item> items;
  const Napi::Value value = fixture.Get(field);
  if (value.IsUndefined()) return items;
  if (!value.IsArray()) throw FixtureError(field, "must be an array");
  Napi::Array array = value.As<Napi::Array>();
  for (uint32_t i = 0; i < array.Length(); ++i) {
    items.push_back(parse(array.Get(i), std::string(field) + "[" + std::to_string(i) + "]"));
  }
  return items;
}

Napi::Value LoadSetupBinding(const Napi::CallbackInfo& info) {
  if (!info[0].IsObject()) throw std::invalid_argument("loadSetup: the fixture must be an object");
  Napi::Object object = info[0].As<Napi::Object>();
  OnlyFields(object, {"devices", "registry"}, "the fixture");
  // The whole fixture is parsed before LoadSetup is called, so a mistake anywhere in it throws
  // while the simulator still has its previous setup.
  SetupFixture fixture;
  fixture.devices = ListFrom(object, "devices", DeviceFrom);
  fixture.keys = ListFrom(object, "registry", KeyFrom);
  LoadSetup(fixture);
  return info.Env().Undefined();
}

}  // namespace

void RegisterSetup(Napi::Object exports) {
  Export(exports, "loadSetup", LoadSetupBinding);
}

}  // namespace corvane::sim::control
