// list(callback): the serial ports present, from sysfs.
#include <vector>

#include "frame/arguments.h"
#include "frame/baton.h"
#include "frame/entry_points.h"
#include "frame/port_list.h"
#include "linux/enumeration/port_info.h"
#include "linux/enumeration/sysfs_walk.h"

namespace {

// Each failure of list names its own call.
const RequestName kList = {"corvane:ListBaton", nullptr};

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, kList) {}

  // What is not there is left out; a walk the process had no room for fails.
  void Execute() override {
    ListFailure failure = CollectPorts(ports);
    if (failure.code != 0) RecordFailure(failure.label, failure.code);
  }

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
