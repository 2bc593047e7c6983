// list(callback): the serial ports present, with their USB identity.
#include <vector>

#include "windows/enumeration/device_walk.h"
#include "windows/enumeration/port_info.h"
#include "frame/arguments.h"
#include "frame/baton.h"
#include "windows/windows_api.h"
#include "frame/entry_points.h"
#include "frame/port_list.h"

namespace {

// Each failure of list names its own call.
constexpr RequestName kList = {"corvane:ListBaton", nullptr};

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, kList) {}

  // Unreadable devices are passed over; a device set that cannot be read fails.
  void Execute() override {
    ListFailure failure = CollectPorts(ports);
    if (failure.code != 0) RecordFailure(failure.label, failure.code);
  }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    // A text as it survives a round trip through UTF-8 (a lone surrogate
    // becomes U+FFFD).
    auto toUtf8 = [env](const std::u16string& text) {
      return text.empty() ? std::string() : Napi::String::New(env, text).Utf8Value();
    };
    Callback().Call({env.Null(), PortList(env, ports, toUtf8)});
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
