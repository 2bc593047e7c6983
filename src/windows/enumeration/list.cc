// list(callback): the serial ports present, with their USB identity.
#include <vector>

#include "windows/enumeration/device_walk.h"
#include "windows/enumeration/port_info.h"
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"

namespace {

// Sets key on object: undefined for an empty text, else the text as it
// survives a round trip through UTF-8 (a lone surrogate becomes U+FFFD).
void SetStringProperty(Napi::Object& object, const char* key, const std::u16string& text) {
  Napi::Env env = object.Env();
  Napi::String name = Napi::String::New(env, key);
  if (text.empty()) {
    object.Set(name, env.Undefined());
    return;
  }
  std::string utf8 = Napi::String::New(env, text).Utf8Value();
  object.Set(name, Napi::String::New(env, utf8));
}

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, "ListBaton") {}

  // The walk records no failure: unreadable devices are passed over.
  void Execute() override { CollectPorts(ports); }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Array result = Napi::Array::New(env);
    uint32_t index = 0;
    for (const PortInfo& port : ports) {
      // Every object has all eight keys, in this order.
      Napi::Object element = Napi::Object::New(env);
      SetStringProperty(element, "path", port.path);
      SetStringProperty(element, "manufacturer", port.manufacturer);
      SetStringProperty(element, "serialNumber", port.serialNumber);
      SetStringProperty(element, "pnpId", port.pnpId);
      SetStringProperty(element, "locationId", port.locationId);
      SetStringProperty(element, "friendlyName", port.friendlyName);
      SetStringProperty(element, "vendorId", port.vendorId);
      SetStringProperty(element, "productId", port.productId);
      result.Set(index++, element);
    }
    Callback().Call({env.Null(), result});
  }

 private:
  std::vector<PortInfo> ports;
};

}  // namespace

Napi::Value corvane::List(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsFunction()) return ThrowTypeError(env, "First argument must be a function");

  (new ListBaton(info[0].As<Napi::Function>()))->Queue();
  return env.Undefined();
}
