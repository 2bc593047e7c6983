// Bindings for the simulated COM devices.
#include "platform/sim/control/bindings.h"

namespace corvane::sim::control {
namespace {

// Reads an optional write limit. Null and undefined both give nullopt, while 0 stays a limit of
// its own, so a caller can tell "no limit" from "nothing may be written". Used by addDevice and
// setWriteLimit alike.
std::optional<DWORD> LimitFrom(const Napi::Value& value) {
  if (value.IsNull() || value.IsUndefined()) return std::nullopt;
  // The type test has to come first: As does not convert, so the number may be read only once it
  // is known to be one.
  if (!value.IsNumber() || value.As<Napi::Number>().DoubleValue() < 0) {
    throw std::invalid_argument("a write limit must be a count or null");
  }
  // Goes through 64 bits so that counts above 2147483647 still fit a DWORD. A fraction is cut off:
  // 2.9 becomes 2.
  return static_cast<DWORD>(value.As<Napi::Number>().Int64Value());
}

// Reads an optional numeric field. A missing field counts as 0, but null is not a number and
// throws, unlike the write limit, where null has a meaning.
DWORD NumberField(const Napi::Object& options, const char* name) {
  const Napi::Value value = options.Get(name);
  if (value.IsUndefined()) return 0;
  if (!value.IsNumber()) throw std::invalid_argument(std::string(name) + " must be a number");
  return static_cast<DWORD>(value.As<Napi::Number>().Int64Value());
}

// addDevice(name, { dcb, timeouts, modemStatus, mask, writeLimit })
Napi::Value AddDeviceBinding(const Napi::CallbackInfo& info) {
  // If the second argument is not an object, the device gets the defaults of DeviceConfig.
  DeviceConfig config;
  if (info[1].IsObject()) {
    Napi::Object options = info[1].As<Napi::Object>();
    if (options.Get("dcb").IsObject()) {
      // Starts from the default DCB so that fields the caller leaves out keep usable values.
      // config.dcb is assigned only when a dcb object was given.
      DCB dcb = DefaultDcb();
      ApplyDcbFields(options.Get("dcb").As<Napi::Object>(), &dcb);
      config.dcb = dcb;
    }
    if (!options.Get("timeouts").IsUndefined()) config.timeouts = TimeoutsFrom(options.Get("timeouts"));
    // With an options object, both of these are assigned even when the field is absent, and are
    // then 0.
    config.modemStatus = NumberField(options, "modemStatus");
    config.mask = NumberField(options, "mask");
    config.writeLimit = LimitFrom(options.Get("writeLimit"));
  }
  // The device is added last, after every option has been read, so a bad option throws before any
  // device exists.
  AddDevice(StringArg(info, 0), config);
  return info.Env().Undefined();
}

Napi::Value RemoveDeviceBinding(const Napi::CallbackInfo& info) {
  // An absent code takes the default; an explicit 0 is passed on as 0.
  RemoveDevice(StringArg(info, 0), info[1].IsUndefined() ? kDefaultRemovalCode : Uint32Arg(info, 1));
  return info.Env().Undefined();
}

Napi::Value ConnectBinding(const Napi::CallbackInfo& info) {
  Connect(StringArg(info, 0), StringArg(info, 1));
  return info.Env().Undefined();
}

Napi::Value OpenDeviceBinding(const Napi::CallbackInfo& info) {
  return FdValue(info.Env(), OpenDevice(StringArg(info, 0)));
}

Napi::Value FeedBinding(const Napi::CallbackInfo& info) {
  if (!info[1].IsBuffer()) throw std::invalid_argument("argument 2 must be a Buffer");
  auto buffer = info[1].As<Napi::Buffer<uint8_t>>();
  // Copies the bytes into a vector, so the simulator does not depend on memory that JavaScript
  // owns and may change or collect after the call.
  Feed(StringArg(info, 0), std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Length()));
  return info.Env().Undefined();
}

Napi::Value OutputBinding(const Napi::CallbackInfo& info) {
  const std::vector<uint8_t> bytes = Output(StringArg(info, 0));
  // Copy gives JavaScript memory of its own, which it needs because the local vector ends with
  // this call.
  return Napi::Buffer<uint8_t>::Copy(info.Env(), bytes.data(), bytes.size());
}

Napi::Value InputLengthBinding(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(InputLength(StringArg(info, 0))));
}

Napi::Value HoldOutputBinding(const Napi::CallbackInfo& info) {
  HoldOutput(StringArg(info, 0), BoolArg(info, 1));
  return info.Env().Undefined();
}

Napi::Value SetWriteLimitBinding(const Napi::CallbackInfo& info) {
  // Null or a missing argument hands on an empty limit, the same reading as in addDevice.
  SetWriteLimit(StringArg(info, 0), LimitFrom(info[1]));
  return info.Env().Undefined();
}

Napi::Value DcbBinding(const Napi::CallbackInfo& info) {
  return DcbObject(info.Env(), GetDcb(StringArg(info, 0)));
}

Napi::Value SetDcbBinding(const Napi::CallbackInfo& info) {
  const std::string name = StringArg(info, 0);
  if (!info[1].IsObject()) throw std::invalid_argument("argument 2 must be an object of DCB fields");
  // Read, change, write back: fields not named in the argument keep the device's current values,
  // where addDevice would start from the defaults. The changes go to a local copy, so if a field
  // is refused by an exception the device keeps its old DCB.
  DCB dcb = GetDcb(name);
  ApplyDcbFields(info[1].As<Napi::Object>(), &dcb);
  SetDcb(name, dcb);
  return info.Env().Undefined();
}

Napi::Value TimeoutsBinding(const Napi::CallbackInfo& info) {
  return TimeoutsArray(info.Env(), GetTimeouts(StringArg(info, 0)));
}

Napi::Value SetTimeoutsBinding(const Napi::CallbackInfo& info) {
  // The timeouts are not optional here: an undefined argument goes to TimeoutsFrom, where
  // addDevice would skip it.
  SetTimeouts(StringArg(info, 0), TimeoutsFrom(info[1]));
  return info.Env().Undefined();
}

Napi::Value LinesBinding(const Napi::CallbackInfo& info) {
  // One call supplies all three lines, so the object shows them as they stood at the same moment.
  const Lines lines = GetLines(StringArg(info, 0));
  Napi::Object object = Napi::Object::New(info.Env());
  object.Set("rts", lines.rts);
  object.Set("dtr", lines.dtr);
  object.Set("brk", lines.brk);
  return object;
}

Napi::Value MaskBinding(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), GetMask(StringArg(info, 0)));
}

Napi::Value SetMaskBinding(const Napi::CallbackInfo& info) {
  SetMask(StringArg(info, 0), Uint32Arg(info, 1));
  return info.Env().Undefined();
}

Napi::Value ModemStatusBinding(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), GetModemStatus(StringArg(info, 0)));
}

Napi::Value SetModemStatusBinding(const Napi::CallbackInfo& info) {
  SetModemStatus(StringArg(info, 0), Uint32Arg(info, 1));
  return info.Env().Undefined();
}

Napi::Value PendingBinding(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(PendingOn(StringArg(info, 0))));
}

}  // namespace

// The bindings above are local to this source, so this list is the one way JavaScript reaches
// them. A new binding needs an entry here, and the strings are the names scripts call.
void RegisterDevices(Napi::Object exports) {
  Export(exports, "addDevice", AddDeviceBinding);
  Export(exports, "removeDevice", RemoveDeviceBinding);
  Export(exports, "connect", ConnectBinding);
  Export(exports, "openDevice", OpenDeviceBinding);
  Export(exports, "feed", FeedBinding);
  Export(exports, "output", OutputBinding);
  Export(exports, "inputLength", InputLengthBinding);
  Export(exports, "holdOutput", HoldOutputBinding);
  Export(exports, "setWriteLimit", SetWriteLimitBinding);
  Export(exports, "dcb", DcbBinding);
  Export(exports, "setDcb", SetDcbBinding);
  Export(exports, "timeouts", TimeoutsBinding);
  Export(exports, "setTimeouts", SetTimeoutsBinding);
  Export(exports, "lines", LinesBinding);
  Export(exports, "mask", MaskBinding);
  Export(exports, "setMask", SetMaskBinding);
  Export(exports, "modemStatus", ModemStatusBinding);
  Export(exports, "setModemStatus", SetModemStatusBinding);
  Export(exports, "pending", PendingBinding);
}

}  // namespace corvane::sim::control
