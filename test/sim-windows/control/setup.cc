// loadSetup: a port scenario of test/fixtures/ports/ as the simulated
// machine's device-setup database and registry. Fields that only the tests
// read ("description", "expected") are passed over.
#include <set>
#include <stdexcept>

#include "sim-windows/control/control.h"

namespace corvane::sim::control {
namespace {

// The place is built up by the callers on the way down, giving texts such as "loadSetup:
// devices[0] classGuid must be ...".
std::invalid_argument Mistake(const std::string& where, const std::string& what) {
  return std::invalid_argument("loadSetup: " + where + " " + what);
}

// Misspelt fields would otherwise be dropped without a word.
Napi::Object ObjectWithFields(const Napi::Value& value, const std::set<std::string>& allowed,
                              const std::string& where) {
  // A JavaScript array is an object too, so it needs its own test; null already fails IsObject.
  if (!value.IsObject() || value.IsArray()) throw Mistake(where, "must be an object");
  Napi::Object object = value.As<Napi::Object>();
  Napi::Array names = object.GetPropertyNames();
  for (uint32_t i = 0; i < names.Length(); ++i) {
    // Property names arrive as strings even when they look like array indexes, so the cast holds.
    const std::string name = names.Get(i).As<Napi::String>().Utf8Value();
    // Only unknown names are caught here. A missing field reads as undefined, and the reader of
    // that field decides whether it is required.
    if (allowed.count(name) == 0) throw Mistake(where, "has an unknown field \"" + name + "\"");
  }
  return object;
}

std::u16string TextFrom(const Napi::Value& value, const std::string& where) {
  // An undefined value throws as well, so a field passed here without a check beforehand is
  // required.
  if (!value.IsString()) throw Mistake(where, "must be a text");
  return value.As<Napi::String>().Utf16Value();
}

// "text", stored with its terminating NUL, or { "unterminated": "text" }.
RegistryValue ValueFrom(const Napi::Value& value, const std::string& where) {
  // The name stays empty; ValuesFrom fills it in, and a device property is keyed by its code
  // instead.
  if (value.IsString()) return {{}, TextFrom(value, where), true};
  // An empty object passes the field check, but its missing "unterminated" then throws in
  // TextFrom. A number or an array already fails as not being an object.
  return {{}, TextFrom(ObjectWithFields(value, {"unterminated"}, where).Get("unterminated"), where), false};
}

std::vector<RegistryValue> ValuesFrom(const Napi::Value& value, const std::string& where) {
  std::vector<RegistryValue> values;
  if (value.IsUndefined()) return values;
  if (!value.IsObject() || value.IsArray()) throw Mistake(where, "must be an object of values");
  Napi::Object object = value.As<Napi::Object>();
  Napi::Array names = object.GetPropertyNames();
  // Values keep JavaScript's property order, which puts names that look like array indexes first,
  // in ascending order, and the others as they were written.
  for (uint32_t i = 0; i < names.Length(); ++i) {
    const Napi::String name = names.Get(i).As<Napi::String>();
    // The name becomes part of the place, as in: keys[0] values "PortName" must be a text.
    values.push_back(ValueFrom(object.Get(name), where + " \"" + name.Utf8Value() + "\""));
    values.back().name = name.Utf16Value();
  }
  return values;
}

GUID GuidFrom(const Napi::Value& value, const std::string& where) {
  GUID guid;
  // ParseGuid fills guid only on success, and the throw keeps an unfilled one from being returned.
  // Lower-case digits are accepted.
  if (!value.IsString() || !ParseGuid(value.As<Napi::String>().Utf8Value(), &guid)) {
    throw Mistake(where, "must be a GUID text {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  }
  return guid;
}

ScenarioDevice DeviceFrom(const Napi::Value& value, const std::string& where) {
  Napi::Object object = ObjectWithFields(
      value, {"instanceId", "classGuid", "present", "properties", "containerId", "hardwareKey"}, where);
  ScenarioDevice device;
  // The one required field of a device. Those below are assigned only when given, so otherwise the
  // defaults of ScenarioDevice stand, such as the ports class for classGuid.
  device.instanceId = TextFrom(object.Get("instanceId"), where + " instanceId");
  if (!object.Get("classGuid").IsUndefined())
    device.classGuid = GuidFrom(object.Get("classGuid"), where + " classGuid");
  if (!object.Get("present").IsUndefined()) device.present = object.Get("present").ToBoolean().Value();
  if (!object.Get("properties").IsUndefined()) {
    // A further property needs its name both in this table and in the allowed set below: missing
    // from the set it is refused, missing from the table it is ignored.
    const std::pair<const char*, DWORD> kProperties[] = {
        {"LocationInformation", SPDRP_LOCATION_INFORMATION}, {"FriendlyName", SPDRP_FRIENDLYNAME}, {"Mfg", SPDRP_MFG}};
    Napi::Object properties = ObjectWithFields(object.Get("properties"), {"LocationInformation", "FriendlyName", "Mfg"},
                                               where + " properties");
    for (const auto& [name, code] : kProperties) {
      // A property left out gets no entry at all, which differs from one with an empty text.
      if (!properties.Get(name).IsUndefined())
        device.properties[code] = ValueFrom(properties.Get(name), where + " " + name);
    }
  }
  if (!object.Get("containerId").IsUndefined()) {
    device.containerId = GuidFrom(object.Get("containerId"), where + " containerId");
  }
  if (!object.Get("hardwareKey").IsUndefined()) {
    device.hardwareKey = ValuesFrom(object.Get("hardwareKey"), where + " hardwareKey");
  }
  return device;
}

ScenarioKey KeyFrom(const Napi::Value& value, const std::string& where) {
  Napi::Object object = ObjectWithFields(value, {"path", "values"}, where);
  // The path is required, while missing values give an empty list. Braced initialisers run left to
  // right, so a bad path is reported before a bad value.
  return {TextFrom(object.Get("path"), where + " path"), ValuesFrom(object.Get("values"), where + " values")};
}

// Item is deduced from the reader passed in, DeviceFrom or KeyFrom. A missing field gives an empty
// list, and each item is told its place, such as "devices[2]".
template <typename Item>
std::vector<Item> ListFrom(const Napi::Object& scenario, const char* field,
                           Item (*read)(const Napi::Value&, const std::string&)) {
  std::vector<Item> items;
  const Napi::Value value = scenario.Get(field);
  if (value.IsUndefined()) return items;
  if (!value.IsArray()) throw Mistake(field, "must be an array");
  Napi::Array array = value.As<Napi::Array>();
  for (uint32_t i = 0; i < array.Length(); ++i) {
    items.push_back(read(array.Get(i), std::string(field) + "[" + std::to_string(i) + "]"));
  }
  return items;
}

}  // namespace

Scenario ScenarioFrom(const Napi::Value& value) {
  Napi::Object object = ObjectWithFields(value, {"description", "devices", "keys", "expected"}, "the scenario");
  // Any mistake throws before the loadSetup binding reaches LoadSetup, so a bad scenario is never
  // loaded in part.
  return {ListFrom(object, "devices", DeviceFrom), ListFrom(object, "keys", KeyFrom)};
}

}  // namespace corvane::sim::control
