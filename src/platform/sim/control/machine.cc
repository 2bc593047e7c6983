// Bindings for the machine as a whole: reset, handles, counts, the fault
// switch and the call log.
#include <cmath>

#include "platform/sim/control/bindings.h"

namespace corvane::sim::control {
namespace {

Napi::Value ResetBinding(const Napi::CallbackInfo& info) {
  Reset();
  return info.Env().Undefined();
}

Napi::Value SetNextHandleBinding(const Napi::CallbackInfo& info) {
  SetNextHandle(HandleArg(info, 0));
  return info.Env().Undefined();
}

Napi::Value HoldThreadsBinding(const Napi::CallbackInfo& info) {
  HoldThreadStarts(BoolArg(info, 0));
  return info.Env().Undefined();
}

Napi::Value CloseHandleBinding(const Napi::CallbackInfo& info) {
  // The outcome of the close goes back as a boolean, so a script can test a false result without
  // catching an exception.
  return Napi::Boolean::New(info.Env(), CloseQuietly(HandleArg(info, 0)));
}

Napi::Value CountsBinding(const Napi::CallbackInfo& info) {
  // All six numbers come from one GetCounts result, so they can be compared with each other.
  const Counts counts = GetCounts();
  Napi::Object object = Napi::Object::New(info.Env());
  auto set = [&](const char* name, size_t value) { object.Set(name, Napi::Number::New(info.Env(), value)); };
  set("handles", counts.handles);
  set("devices", counts.devices);
  set("threads", counts.threads);
  set("events", counts.events);
  set("keys", counts.keys);
  set("sets", counts.sets);
  return object;
}

// fail(op, code, times, skip): times a count, or Infinity for every call;
// skip the calls that pass first.
Napi::Value FailBinding(const Napi::CallbackInfo& info) {
  // Arguments are checked in full before InjectFault, so a bad one throws without setting a fault.
  // For example, code 5, times 2 and skip 1 ask for one call to pass and the next two to fail with
  // 5.
  const std::string op = StringArg(info, 0);
  const uint32_t code = Uint32Arg(info, 1);
  if (!info[2].IsNumber()) throw std::invalid_argument("argument 3 must be a count or Infinity");
  const double times = info[2].As<Napi::Number>().DoubleValue();
  // Written as a negated comparison so that NaN is refused along with negative numbers. 1.5 fails
  // the floor test, while 0 and Infinity get through.
  if (!(times >= 0) || (std::isfinite(times) && std::floor(times) != times)) {
    throw std::invalid_argument("argument 3 must be a count or Infinity");
  }
  const uint32_t skip = info[3].IsUndefined() ? 0 : Uint32Arg(info, 3);
  // Infinity is passed on as -1. The test must come before the cast, since converting an infinite
  // double to an integer is undefined. No valid count is negative, so -1 cannot be mistaken for
  // one.
  InjectFault(op, code, std::isinf(times) ? -1 : static_cast<int64_t>(times), skip);
  return info.Env().Undefined();
}

Napi::Value AbsentBinding(const Napi::CallbackInfo& info) {
  SetAbsent(StringArg(info, 0), BoolArg(info, 1));
  return info.Env().Undefined();
}

Napi::Value ClearFaultsBinding(const Napi::CallbackInfo& info) {
  ClearFaults();
  return info.Env().Undefined();
}

// Turns one logged argument into its JavaScript form, with DCBs and timeouts in the same shapes
// that the dcb and timeouts bindings return. A null argument leaves the switch and shares the
// final return, as would a kind without a case.
Napi::Value ArgValue(Napi::Env env, const LogArg& arg) {
  switch (arg.type) {
    case LogArg::Type::kNumber: return Napi::Number::New(env, static_cast<double>(arg.number));
    case LogArg::Type::kText: return Napi::String::New(env, arg.text);
    case LogArg::Type::kDcb: return DcbObject(env, arg.dcb);
    case LogArg::Type::kTimeouts: return TimeoutsArray(env, arg.timeouts);
    case LogArg::Type::kNull: break;
  }
  return env.Null();
}

Napi::Value CallsBinding(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // Works on a local list, so its length cannot change between sizing the array and filling it.
  const std::vector<LogEntry> calls = Calls();
  Napi::Array list = Napi::Array::New(env, calls.size());
  for (uint32_t i = 0; i < calls.size(); ++i) {
    // An entry is one flat array with the operation's name first and its arguments after it, so a
    // call with two arguments gives a length of 3 and argument k sits at k + 1.
    Napi::Array entry = Napi::Array::New(env, calls[i].args.size() + 1);
    // The index is typed because a plain 0 could also be taken for a null text key, which makes
    // the call ambiguous.
    entry.Set(uint32_t{0}, Napi::String::New(env, calls[i].op));
    for (uint32_t k = 0; k < calls[i].args.size(); ++k) entry.Set(k + 1, ArgValue(env, calls[i].args[k]));
    list.Set(i, entry);
  }
  return list;
}

Napi::Value ClearCallsBinding(const Napi::CallbackInfo& info) {
  ClearCalls();
  return info.Env().Undefined();
}

}  // namespace

// Publishes the bindings under the names scripts use. A binding added above stays out of reach
// until it is listed here.
void RegisterMachine(Napi::Object exports) {
  Export(exports, "reset", ResetBinding);
  Export(exports, "setNextHandle", SetNextHandleBinding);
  Export(exports, "holdThreads", HoldThreadsBinding);
  Export(exports, "closeHandle", CloseHandleBinding);
  Export(exports, "counts", CountsBinding);
  Export(exports, "fail", FailBinding);
  Export(exports, "absent", AbsentBinding);
  Export(exports, "clearFaults", ClearFaultsBinding);
  Export(exports, "calls", CallsBinding);
  Export(exports, "clearCalls", ClearCallsBinding);
}

}  // namespace corvane::sim::control
