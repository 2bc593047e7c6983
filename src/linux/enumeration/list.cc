// list(callback): the serial ports present, from sysfs.
#include <vector>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/entry_points.h"
#include "linux/enumeration/port_info.h"
#include "linux/enumeration/sysfs_walk.h"

namespace {

// Sets key on object: undefined for an empty text, else the text (bytes that
// are not UTF-8 become U+FFFD).
void SetStringProperty(Napi::Object& object, const char* key, const std::string& text) {
  Napi::Env env = object.Env();
  if (text.empty()) {
    object.Set(key, env.Undefined());
  } else {
    object.Set(key, Napi::String::New(env, text));
  }
}

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, "ListBaton") {}

  // The walk records no failure: what cannot be read is left out.
  void Execute() override { ports = CollectPorts(); }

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
