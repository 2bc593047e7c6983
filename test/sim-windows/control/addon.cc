// sim_control.node: the tests' handle on the simulated Windows platform. It
// links the same libcorvane_sim.so as corvane.node, so both see one machine.
// test/support/sim.js wraps it; a DCB crosses as its 28 bytes, which that
// file reads and writes by the layout Windows documents.
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "sim-windows/control/control.h"

namespace corvane::sim::control {
namespace {

// The index counts from 0 and the message from 1, so a bad info[0] reads "argument 1 must be ...".
// The error is returned, not thrown, so each caller writes the throw itself.
std::invalid_argument ArgumentError(size_t index, const char* what) {
  return std::invalid_argument("argument " + std::to_string(index + 1) + " must be " + what);
}

// Nothing is converted: a number, null or an argument left out is refused rather than turned into
// text.
std::string StringArg(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsString()) throw ArgumentError(index, "a string");
  return info[index].As<Napi::String>().Utf8Value();
}

uint32_t Uint32Of(const Napi::Value& value, const char* what) {
  // A value that is no number becomes -1, so the range test below refuses it too. That test is
  // negated so that NaN, which fails every comparison, is refused as well; 4294967295 passes, 1.5
  // fails on the floor.
  const double number = value.IsNumber() ? value.As<Napi::Number>().DoubleValue() : -1;
  if (!(number >= 0 && number <= 4294967295.0) || std::floor(number) != number) {
    throw std::invalid_argument(std::string(what) + " must be a 32-bit unsigned integer");
  }
  return static_cast<uint32_t>(number);
}

// A count, or Infinity for every call.
int64_t TimesArg(const Napi::CallbackInfo& info, size_t index) {
  const double times = info[index].IsNumber() ? info[index].As<Napi::Number>().DoubleValue() : -1;
  if (!(times >= 0) || (std::isfinite(times) && std::floor(times) != times)) {
    throw ArgumentError(index, "a count or Infinity");
  }
  // -1 stands for Infinity and cannot be mistaken for a count, since negative numbers were refused
  // above.
  return std::isinf(times) ? -1 : static_cast<int64_t>(times);
}

// A handle as a number (its value read as a signed 64-bit integer, so an fd
// works as the module's sign extension makes it) or as a BigInt, signed or
// unsigned.
uint64_t HandleArg(const Napi::CallbackInfo& info, size_t index) {
  const Napi::Value value = info[index];
  bool lossless = false;
  if (value.IsBigInt()) {
    // The signed reading comes first: -1n gives 0xFFFFFFFFFFFFFFFF. 18446744073709551615n does not
    // fit a signed integer, so the unsigned reading takes it and gives the same bits. A BigInt
    // that fits neither falls through to the throw at the end.
    const int64_t asSigned = value.As<Napi::BigInt>().Int64Value(&lossless);
    if (lossless) return static_cast<uint64_t>(asSigned);
    const uint64_t asUnsigned = value.As<Napi::BigInt>().Uint64Value(&lossless);
    if (lossless) return asUnsigned;
  } else if (value.IsNumber()) {
    const double number = value.As<Napi::Number>().DoubleValue();
    // The bound is 2^53 - 1, up to which a double holds every integer exactly; larger handles have
    // to come as a BigInt. NaN and the infinities fail here too. -3 becomes 0xFFFFFFFFFFFFFFFD.
    if (std::floor(number) == number && std::fabs(number) <= 9007199254740991.0) {
      return static_cast<uint64_t>(static_cast<int64_t>(number));
    }
  }
  throw ArgumentError(index, "a handle (an integer or a BigInt)");
}

// The low 32 bits as a signed integer, as the module hands a handle to JavaScript.
Napi::Value FdValue(Napi::Env env, uint64_t handle) {
  // The upper 32 bits are dropped: 0xFFFFFFFF gives -1. HandleArg widens by sign, so a handle
  // makes the round trip only if its upper half repeats bit 31.
  return Napi::Number::New(env, static_cast<int32_t>(static_cast<uint32_t>(handle)));
}

Napi::Value DcbBytes(Napi::Env env, const DCB& dcb) {
  // The Buffer gets its own copy of the bytes, so it may outlive the view or log entry the DCB
  // came from.
  return Napi::Buffer<uint8_t>::Copy(env, reinterpret_cast<const uint8_t*>(&dcb), sizeof dcb);
}

Napi::Value TimeoutsArray(Napi::Env env, const COMMTIMEOUTS& t) {
  Napi::Array array = Napi::Array::New(env, 5);
  // JavaScript reads these by position, so the order is part of the contract: { MAXDWORD, 0, 0, 0,
  // 0 } arrives as [4294967295, 0, 0, 0, 0].
  const DWORD values[] = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
  for (uint32_t i = 0; i < 5; ++i) array.Set(i, values[i]);
  return array;
}

// { dcb: Buffer of 28 bytes, mask, modemStatus, writeLimit: count or null, hold, lineErrors,
//   purgeReadCode }
DeviceSettings SettingsArg(const Napi::CallbackInfo& info, size_t index) {
  // Only the properties present are written below; the others keep what a fresh DeviceSettings
  // holds, as all do when the argument is left out.
  DeviceSettings settings;
  if (info[index].IsUndefined()) return settings;
  if (!info[index].IsObject()) throw ArgumentError(index, "an object of device settings");
  Napi::Object object = info[index].As<Napi::Object>();
  // A property set to undefined counts as absent, but null counts as present: it means no limit
  // for writeLimit, false for hold, and an error for the others.
  auto has = [&](const char* name) { return !object.Get(name).IsUndefined(); };
  if (has("dcb")) {
    const Napi::Value value = object.Get("dcb");
    if (!value.IsBuffer() || value.As<Napi::Buffer<uint8_t>>().Length() != sizeof(DCB)) {
      throw std::invalid_argument("dcb must be a Buffer of 28 bytes");
    }
    // The optional needs a value before it can be dereferenced. The length check above keeps the
    // copy within both sides, and memcpy makes no demand on the alignment of the Buffer's data.
    settings.dcb.emplace();
    std::memcpy(&*settings.dcb, value.As<Napi::Buffer<uint8_t>>().Data(), sizeof(DCB));
  }
  if (has("mask")) settings.mask = Uint32Of(object.Get("mask"), "mask");
  if (has("modemStatus")) settings.modemStatus = Uint32Of(object.Get("modemStatus"), "modemStatus");
  if (has("writeLimit")) {
    const Napi::Value limit = object.Get("writeLimit");
    // Only null lifts the limit; 0 is passed on as a limit of 0.
    settings.writeLimit = limit.IsNull() ? kNoWriteLimit : Uint32Of(limit, "writeLimit");
  }
  if (has("hold")) settings.hold = object.Get("hold").ToBoolean().Value();
  if (has("lineErrors")) settings.lineErrors = Uint32Of(object.Get("lineErrors"), "lineErrors");
  if (has("purgeReadCode")) settings.purgeReadCode = Uint32Of(object.Get("purgeReadCode"), "purgeReadCode");
  return settings;
}

Napi::Value Inspected(Napi::Env env, const DeviceView& view) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("dcb", DcbBytes(env, view.dcb));
  Napi::Object lines = Napi::Object::New(env);
  lines.Set("rts", view.lines.rts);
  lines.Set("dtr", view.lines.dtr);
  lines.Set("brk", view.lines.brk);
  object.Set("lines", lines);
  object.Set("mask", view.mask);
  object.Set("inputLength", static_cast<double>(view.inputLength));
  object.Set("pending", static_cast<double>(view.pending));
  return object;
}

Napi::Value ArgValue(Napi::Env env, const LogArg& arg) {
  switch (arg.type) {
    // A double is exact up to 2^53 in magnitude; a larger logged number arrives rounded.
    case LogArg::Type::kNumber: return Napi::Number::New(env, static_cast<double>(arg.number));
    case LogArg::Type::kText: return Napi::String::New(env, arg.text);
    case LogArg::Type::kWide: return Napi::String::New(env, arg.wide);
    case LogArg::Type::kDcb: return DcbBytes(env, arg.dcb);
    case LogArg::Type::kTimeouts: return TimeoutsArray(env, arg.timeouts);
    // There is no default case, so a compiler that checks enum switches can point out a type added
    // later.
    case LogArg::Type::kNull: break;
  }
  return env.Null();
}

// [[op, ...args]]: handles as signed numbers, wide texts as strings; with
// the thread, [[thread, op, ...args]].
Napi::Value CallsValue(Napi::Env env, bool withThread) {
  // A list of its own, so its length and entries stay the same while the arrays are built, even if
  // other threads log more calls.
  const std::vector<LogEntry> calls = Calls();
  // The index of op. With the thread, a call of two arguments fills four slots: thread at 0, op at
  // 1, arguments at 2 and 3.
  const uint32_t first = withThread ? 1 : 0;
  Napi::Array list = Napi::Array::New(env, calls.size());
  for (uint32_t i = 0; i < calls.size(); ++i) {
    Napi::Array entry = Napi::Array::New(env, calls[i].args.size() + first + 1);
    // A plain 0 could also be taken as a null property name, which makes the overloads of Set
    // ambiguous; the typed zero selects the index.
    if (withThread) entry.Set(uint32_t{0}, static_cast<double>(calls[i].thread));
    entry.Set(first, calls[i].op);
    for (uint32_t k = 0; k < calls[i].args.size(); ++k) entry.Set(first + k + 1, ArgValue(env, calls[i].args[k]));
    list.Set(i, entry);
  }
  return list;
}

Napi::Value CountsValue(Napi::Env env) {
  const Counts counts = GetCounts();
  Napi::Object object = Napi::Object::New(env);
  const std::pair<const char*, size_t> fields[] = {{"handles", counts.handles}, {"devices", counts.devices},
                                                   {"threads", counts.threads}, {"events", counts.events},
                                                   {"keys", counts.keys},       {"sets", counts.sets},
                                                   {"registrations", counts.registrations}};
  for (const auto& [name, value] : fields) object.Set(name, static_cast<double>(value));
  return object;
}

using Binding = std::function<Napi::Value(const Napi::CallbackInfo&)>;

// A binding with nothing to answer returns undefined.
template <typename Action>
Binding Do(Action action) {
  // The action is captured by value because the returned function outlives this call. If the
  // action throws, undefined is not returned and the exception goes on to the wrapper in Init.
  return [action](const Napi::CallbackInfo& info) {
    action(info);
    return info.Env().Undefined();
  };
}

using Info = const Napi::CallbackInfo&;

// clang-format off
const std::pair<const char*, Binding> kBindings[] = {
    {"reset", Do([](Info) { Reset(); })},
    {"setNextHandle", Do([](Info info) { SetNextHandle(HandleArg(info, 0)); })},
    {"holdThreads", Do([](Info info) {
       // The first flag is false when left out, the second true.
       HoldThreadStarts(info[0].ToBoolean().Value(), info[1].IsUndefined() || info[1].ToBoolean().Value());
     })},
    {"holdRoutines", Do([](Info info) { HoldRoutines(info[0].ToBoolean().Value()); })},
    {"counts", [](Info info) { return CountsValue(info.Env()); }},
    {"addDevice", Do([](Info info) { AddDevice(StringArg(info, 0), SettingsArg(info, 1)); })},
    {"configure", Do([](Info info) { Configure(StringArg(info, 0), SettingsArg(info, 1)); })},
    {"inspect", [](Info info) { return Inspected(info.Env(), Inspect(StringArg(info, 0))); }},
    {"removeDevice", Do([](Info info) {
       // Only an argument left out selects the default code; an explicit 0 is passed on as 0.
       RemoveDevice(StringArg(info, 0), info[1].IsUndefined() ? kDefaultRemovalCode : Uint32Of(info[1], "argument 2"));
     })},
    {"connect", Do([](Info info) { Connect(StringArg(info, 0), StringArg(info, 1)); })},
    {"openDevice", [](Info info) { return FdValue(info.Env(), OpenDevice(StringArg(info, 0))); }},
    {"feed", Do([](Info info) {
       // The Buffer is checked before the name, so when both are wrong the message is about
       // argument 2.
       if (!info[1].IsBuffer()) throw ArgumentError(1, "a Buffer");
       auto bytes = info[1].As<Napi::Buffer<uint8_t>>();
       Feed(StringArg(info, 0), {bytes.Data(), bytes.Data() + bytes.Length()});
     })},
    {"output", [](Info info) -> Napi::Value {
       const std::vector<uint8_t> bytes = Output(StringArg(info, 0));
       return Napi::Buffer<uint8_t>::Copy(info.Env(), bytes.data(), bytes.size());
     }},
    {"fail", Do([](Info info) {
       // Both counts have to be given, since TimesArg refuses undefined.
       InjectFault(StringArg(info, 0), Uint32Of(info[1], "argument 2"), TimesArg(info, 2), TimesArg(info, 3));
     })},
    {"pend", Do([](Info info) { Pend(StringArg(info, 0), TimesArg(info, 1), TimesArg(info, 2)); })},
    {"absent", Do([](Info info) { SetAbsent(StringArg(info, 0), info[1].ToBoolean().Value()); })},
    {"clearFaults", Do([](Info) { ClearFaults(); })},
    {"calls", [](Info info) { return CallsValue(info.Env(), false); }},
    {"threadCalls", [](Info info) { return CallsValue(info.Env(), true); }},
    {"clearCalls", Do([](Info) { ClearCalls(); })},
    {"loadSetup", Do([](Info info) { LoadSetup(ScenarioFrom(info[0])); })},
    {"notifyInterface", [](Info info) {
       GUID guid;
       if (!ParseGuid(StringArg(info, 0), &guid)) throw ArgumentError(0, "a GUID in braces");
       // The link is optional: anything but a string becomes an empty text, not an error.
       std::u16string link = info[2].IsString() ? info[2].As<Napi::String>().Utf16Value() : std::u16string();
       return Napi::Number::New(info.Env(), static_cast<double>(NotifyInterface(guid, info[1].ToBoolean().Value(), link)));
     }},
};
// clang-format on

}  // namespace
}  // namespace corvane::sim::control

// C++ failures reach JavaScript as Errors with their message.
static Napi::Object Init(Napi::Env env, Napi::Object exports) {
  for (const auto& [name, binding] : corvane::sim::control::kBindings) {
    // The init-capture copies the binding into the function, as a structured binding cannot be
    // captured by its bare name before C++20.
    auto function = [binding = binding](corvane::sim::control::Info info) -> Napi::Value {
      try {
        return binding(info);
      } catch (const Napi::Error&) {
        // This clause has to stay ahead of the next one: Napi::Error is a std::exception too, and
        // wrapping it again would lose the original JavaScript error object.
        throw;
      } catch (const std::exception& failure) {
        throw Napi::Error::New(info.Env(), failure.what());
      }
    };
    exports.Set(name, Napi::Function::New(env, function, name));
  }
  return exports;
}

NODE_API_MODULE(sim_control, Init)
