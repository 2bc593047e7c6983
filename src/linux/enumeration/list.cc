// list(callback): the serial ports present, from sysfs.
#include <vector>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/entry_points.h"
#include "frame/port_list.h"
#include "linux/enumeration/port_info.h"
#include "linux/enumeration/sysfs_walk.h"

namespace {

// list records no failure.
const RequestName kList = {"corvane:ListBaton", nullptr};

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, kList) {}

  // The walk records no failure: what cannot be read is left out.
  void Execute() override { ports = CollectPorts(); }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Callback().Call({env.Null(), PortList(env, ports, [](const std::string& text) { return text; })});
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
