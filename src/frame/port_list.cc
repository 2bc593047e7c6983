/*
 * Turns one port's texts into a JavaScript object, pairing each text with the key at the same
 * index.
 */
#include "frame/port_list.h"

namespace {

constexpr const char* kKeys[] = {"path",         "manufacturer", "serialNumber", "pnpId",
                                 "locationId",   "friendlyName", "vendorId",     "productId"};
// Stops the build when the counts differ, since the loop indexes both arrays up to texts.size().
static_assert(sizeof kKeys / sizeof kKeys[0] == std::tuple_size<PortTexts>::value, "one key per text");

}  // namespace

Napi::Object PortObject(Napi::Env env, const PortTexts& texts) {
  Napi::Object object = Napi::Object::New(env);
  for (size_t i = 0; i < texts.size(); ++i) {
    // Bytes that are not UTF-8 become U+FFFD.
    if (texts[i].empty()) {
      object.Set(kKeys[i], env.Undefined());
    } else {
      object.Set(kKeys[i], Napi::String::New(env, texts[i]));
    }
  }
  return object;
}
