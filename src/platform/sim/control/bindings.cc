/*
 * Carries values between JavaScript and the simulator's C++ types for the control add-on. The
 * argument readers and the DCB and time-out converters refuse bad input by throwing
 * std::invalid_argument, which the wrapper made by Export turns into a JavaScript Error, so they
 * belong inside an exported binding. A DCB travels both ways through one table of bit positions:
 * its flags word is copied out whole, split or patched by that table, and copied back. No state is
 * kept between calls.
 */
#include "platform/sim/control/bindings.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace corvane::sim::control {

void Export(Napi::Object exports, const char* name, Binding binding) {
  // The wrapper copies the binding, a plain function pointer, so it stays valid after Export
  // returns.
  auto function = [binding](const Napi::CallbackInfo& info) -> Napi::Value {
    try {
      // With C++ exceptions on, Napi::Error is itself a std::exception, so this handler has to
      // come first. Otherwise the next one would rebuild the error from its message alone and lose
      // the original JavaScript value.
      return binding(info);
    } catch (const Napi::Error&) {
      throw;
    } catch (const std::exception& failure) {
      throw Napi::Error::New(info.Env(), failure.what());
    }
  };
  exports.Set(name, Napi::Function::New(exports.Env(), function, name));
}

// The index counts from 0 and the message from 1: index 0 is reported as "argument 1".
static std::invalid_argument ArgumentError(size_t index, const char* what) {
  return std::invalid_argument("argument " + std::to_string(index + 1) + " must be " + what);
}

// An index past the last argument reads as undefined, so a missing argument fails the type check
// here and in the readers below.
std::string StringArg(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsString()) throw ArgumentError(index, "a string");
  return info[index].As<Napi::String>().Utf8Value();
}

uint32_t Uint32Arg(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsNumber()) throw ArgumentError(index, "a number");
  const double value = info[index].As<Napi::Number>().DoubleValue();
  // NaN passes both range tests but differs from its own floor, so it is refused here along with
  // fractions such as 1.5.
  if (value < 0 || value > 4294967295.0 || std::floor(value) != value) throw ArgumentError(index, "a 32-bit unsigned");
  return static_cast<uint32_t>(value);
}

// Takes real booleans only; 1 or "true" is refused rather than converted.
bool BoolArg(const Napi::CallbackInfo& info, size_t index) {
  if (!info[index].IsBoolean()) throw ArgumentError(index, "a boolean");
  return info[index].As<Napi::Boolean>().Value();
}

uint64_t HandleArg(const Napi::CallbackInfo& info, size_t index) {
  const Napi::Value value = info[index];
  if (value.IsBigInt()) {
    bool lossless = false;
    // Signed is tried first, then unsigned, and both forms of a handle give the same bits: -2n and
    // 18446744073709551614n both become 0xFFFFFFFFFFFFFFFE. A value that fits neither is refused
    // instead of being cut to 64 bits.
    const int64_t asSigned = value.As<Napi::BigInt>().Int64Value(&lossless);
    if (lossless) return static_cast<uint64_t>(asSigned);
    const uint64_t asUnsigned = value.As<Napi::BigInt>().Uint64Value(&lossless);
    if (lossless) return asUnsigned;
    throw ArgumentError(index, "a 64-bit handle");
  }
  if (!value.IsNumber()) throw ArgumentError(index, "a handle (number or BigInt)");
  const double number = value.As<Napi::Number>().DoubleValue();
  // Past 2^53 - 1 a double no longer holds every integer, so the handle might already have been
  // rounded; such values have to come as a BigInt.
  if (std::floor(number) != number || std::fabs(number) > 9007199254740991.0) {
    throw ArgumentError(index, "an integer handle");
  }
  // The step through int64_t matters: converting a negative double straight to an unsigned type is
  // undefined. This way -2 becomes 0xFFFFFFFFFFFFFFFE.
  return static_cast<uint64_t>(static_cast<int64_t>(number));
}

// HandleArg gives the same handle back only when the upper half is the sign extension of the
// lower: 0xFFFFFFFFFFFFFFFE becomes -2 and returns intact.
Napi::Value FdValue(Napi::Env env, uint64_t handle) {
  return Napi::Number::New(env, static_cast<int32_t>(static_cast<uint32_t>(handle)));
}

namespace {

// One member of the flags word: shift counts from the lowest bit, width is in bits. The widths in
// the table below add up to 32, with no gaps or overlaps.
struct BitField {
  const char* name;
  int shift;
  int width;
};

// The flags word of the DCB, bit positions as Windows declares them.
const BitField kDcbBits[] = {{"fBinary", 0, 1},           {"fParity", 1, 1},     {"fOutxCtsFlow", 2, 1},
                             {"fOutxDsrFlow", 3, 1},      {"fDtrControl", 4, 2}, {"fDsrSensitivity", 6, 1},
                             {"fTXContinueOnXoff", 7, 1}, {"fOutX", 8, 1},       {"fInX", 9, 1},
                             {"fErrorChar", 10, 1},       {"fNull", 11, 1},      {"fRtsControl", 12, 2},
                             {"fAbortOnError", 14, 1},    {"fDummy2", 15, 17}};

// Written out by hand because offsetof cannot be applied to a bit-field.
constexpr size_t kFlagsOffset = 8;  // after DCBlength and BaudRate

// Copies the bytes with memcpy, since reading them through a uint32_t pointer would break the
// aliasing rules.
uint32_t FlagsOf(const DCB& dcb) {
  uint32_t flags;
  std::memcpy(&flags, reinterpret_cast<const char*>(&dcb) + kFlagsOffset, sizeof(flags));
  return flags;
}

void SetFlags(DCB* dcb, uint32_t flags) {
  std::memcpy(reinterpret_cast<char*>(dcb) + kFlagsOffset, &flags, sizeof(flags));
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case. Mask(2) is 3.
uint32_t Mask(int width) {
  return width == 32 ? ~0u : (1u << width) - 1;
}

// A missing field reads as undefined and throws too, so callers test for its presence first.
double Field(const Napi::Object& fields, const char* name) {
  const Napi::Value value = fields.Get(name);
  if (!value.IsNumber()) throw std::invalid_argument(std::string("DCB field ") + name + " must be a number");
  return value.As<Napi::Number>().DoubleValue();
}

}  // namespace

Napi::Object DcbObject(Napi::Env env, const DCB& dcb) {
  Napi::Object object = Napi::Object::New(env);
  auto set = [&](const char* name, double value) { object.Set(name, Napi::Number::New(env, value)); };
  set("DCBlength", dcb.DCBlength);
  set("BaudRate", dcb.BaudRate);
  const uint32_t flags = FlagsOf(dcb);
  set("flags", flags);
  // With flags 0x1011, fDtrControl is (0x1011 >> 4) & 3 = 1 and fRtsControl is (0x1011 >> 12) & 3
  // = 1.
  for (const BitField& bit : kDcbBits) set(bit.name, (flags >> bit.shift) & Mask(bit.width));
  set("wReserved", dcb.wReserved);
  set("XonLim", dcb.XonLim);
  set("XoffLim", dcb.XoffLim);
  set("ByteSize", dcb.ByteSize);
  set("Parity", dcb.Parity);
  set("StopBits", dcb.StopBits);
  set("XonChar", static_cast<uint8_t>(dcb.XonChar));
  set("XoffChar", static_cast<uint8_t>(dcb.XoffChar));
  set("ErrorChar", static_cast<uint8_t>(dcb.ErrorChar));
  set("EofChar", static_cast<uint8_t>(dcb.EofChar));
  set("EvtChar", static_cast<uint8_t>(dcb.EvtChar));
  set("wReserved1", dcb.wReserved1);
  return object;
}

// Fields that are absent or undefined keep their value in dcb; null counts as present and throws.
// A throw can come after earlier fields were stored, so pass a DCB that can be discarded.
void ApplyDcbFields(const Napi::Object& fields, DCB* dcb) {
  auto has = [&](const char* name) { return fields.Has(name) && !fields.Get(name).IsUndefined(); };
  if (has("flags")) SetFlags(dcb, static_cast<uint32_t>(Field(fields, "flags")));
  // Read after "flags" is stored, so that a field given by name overrides its bits in the whole
  // word.
  uint32_t flags = FlagsOf(*dcb);
  for (const BitField& bit : kDcbBits) {
    if (!has(bit.name)) continue;
    const uint32_t value = static_cast<uint32_t>(Field(fields, bit.name)) & Mask(bit.width);
    // Clears the field's old bits before setting the new ones: fRtsControl 2 on 0x1011 gives
    // 0x0011 | 0x2000 = 0x2011.
    flags = (flags & ~(Mask(bit.width) << bit.shift)) | (value << bit.shift);
  }
  SetFlags(dcb, flags);
  if (has("DCBlength")) dcb->DCBlength = static_cast<DWORD>(Field(fields, "DCBlength"));
  if (has("BaudRate")) dcb->BaudRate = static_cast<DWORD>(Field(fields, "BaudRate"));
  if (has("wReserved")) dcb->wReserved = static_cast<WORD>(Field(fields, "wReserved"));
  if (has("XonLim")) dcb->XonLim = static_cast<WORD>(Field(fields, "XonLim"));
  if (has("XoffLim")) dcb->XoffLim = static_cast<WORD>(Field(fields, "XoffLim"));
  if (has("ByteSize")) dcb->ByteSize = static_cast<BYTE>(Field(fields, "ByteSize"));
  if (has("Parity")) dcb->Parity = static_cast<BYTE>(Field(fields, "Parity"));
  if (has("StopBits")) dcb->StopBits = static_cast<BYTE>(Field(fields, "StopBits"));
  if (has("XonChar")) dcb->XonChar = static_cast<char>(Field(fields, "XonChar"));
  if (has("XoffChar")) dcb->XoffChar = static_cast<char>(Field(fields, "XoffChar"));
  if (has("ErrorChar")) dcb->ErrorChar = static_cast<char>(Field(fields, "ErrorChar"));
  if (has("EofChar")) dcb->EofChar = static_cast<char>(Field(fields, "EofChar"));
  if (has("EvtChar")) dcb->EvtChar = static_cast<char>(Field(fields, "EvtChar"));
  if (has("wReserved1")) dcb->wReserved1 = static_cast<WORD>(Field(fields, "wReserved1"));
}

// The order of the five values is the one TimeoutsFrom reads; change both together.
Napi::Array TimeoutsArray(Napi::Env env, const COMMTIMEOUTS& t) {
  Napi::Array array = Napi::Array::New(env, 5);
  const DWORD values[] = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
  for (uint32_t i = 0; i < 5; ++i) array.Set(i, Napi::Number::New(env, values[i]));
  return array;
}

COMMTIMEOUTS TimeoutsFrom(const Napi::Value& value) {
  if (!value.IsArray() || value.As<Napi::Array>().Length() != 5) {
    throw std::invalid_argument("time-outs must be an array of five numbers");
  }
  Napi::Array array = value.As<Napi::Array>();
  DWORD values[5];
  for (uint32_t i = 0; i < 5; ++i) {
    const Napi::Value item = array.Get(i);
    if (!item.IsNumber()) throw std::invalid_argument("time-outs must be an array of five numbers");
    // The cast keeps the low 32 bits, so -1 can stand for MAXDWORD.
    values[i] = static_cast<DWORD>(item.As<Napi::Number>().Int64Value());
  }
  // Fills the struct by position, so the array order has to match the order in which COMMTIMEOUTS
  // declares its members.
  return {values[0], values[1], values[2], values[3], values[4]};
}

}  // namespace corvane::sim::control
