// The result of list: one object per port, each with all eight keys in a
// fixed order, an empty text as undefined. Each backend brings its own port
// record and its own conversion of a text to UTF-8.
#ifndef CORVANE_FRAME_PORT_LIST_H_
#define CORVANE_FRAME_PORT_LIST_H_

#include <napi.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Why a list could not be read, from the system's walk: its code, and the
// label of the call that failed, such as "Listing ports (opendir)". A code
// of 0 means the walk read what it had to.
struct ListFailure {
  int32_t code = 0;
  const char* label = nullptr;
};

// path, manufacturer, serialNumber, pnpId, locationId, friendlyName,
// vendorId, productId: as UTF-8.
using PortTexts = std::array<std::string, 8>;

Napi::Object PortObject(Napi::Env env, const PortTexts& texts);

template <typename PortInfo, typename ToUtf8>
Napi::Array PortList(Napi::Env env, const std::vector<PortInfo>& ports, ToUtf8 toUtf8) {
  Napi::Array result = Napi::Array::New(env);
  uint32_t index = 0;
  for (const PortInfo& port : ports) {
    result.Set(index++, PortObject(env, {toUtf8(port.path), toUtf8(port.manufacturer), toUtf8(port.serialNumber),
                                         toUtf8(port.pnpId), toUtf8(port.locationId), toUtf8(port.friendlyName),
                                         toUtf8(port.vendorId), toUtf8(port.productId)}));
  }
  return result;
}

#endif  // CORVANE_FRAME_PORT_LIST_H_
