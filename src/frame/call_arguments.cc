/*
 * Turns the arguments of each JavaScript call into a struct, checking them mostly in order of
 * position so that the first wrong one decides the error. A failed check returns false with a
 * JavaScript exception pending, and the struct may then be partly filled, so the caller must not
 * use it. Option conversions can also leave by a C++ exception. Option values are read only after
 * the callback has been checked, because a getter can run script. Read and write each have a
 * reader of raw values, and a second one that wraps its results in Napi types.
 */
#include "frame/call_arguments.h"

#include <cstdio>

#include <cmath>
#include <optional>

#include "frame/arguments.h"

namespace {

// The largest offset the narrowing to a signed 32-bit integer keeps; also the
// longest break.
constexpr double kMaxOffset = 2147483647.0;
// Integers beyond this are not exact as JavaScript numbers.
constexpr double kMaxCount = 9007199254740991.0;

// Both bounds are included. NaN fails every comparison and infinities fall outside the finite
// bounds, so a caller may cast the value once this has returned true.
bool IsIntegerIn(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

// Reads every key, given or not, in a fixed order in which getters also run. An absent number of
// stop bits arrives as NaN and an absent parity as the text "undefined"; absent flags are false.
// The first conversion that throws ends the reading.
LineOptions ReadLineOptions(const Napi::Object& options) {
  LineOptions read;
  read.baudRate = GetIntOption(options, "baudRate");
  read.dataBits = GetIntOption(options, "dataBits");
  read.parity = ParityFromText(GetStringOption(options, "parity"));
  read.stopBits = StopBitsFromNumber(GetDoubleOption(options, "stopBits"));
  read.rtscts = GetBoolOption(options, "rtscts");
  read.rtsMode = RtsModeFromText(GetStringOption(options, "rtsMode"));
  read.xon = GetBoolOption(options, "xon");
  read.xoff = GetBoolOption(options, "xoff");
  read.xany = GetBoolOption(options, "xany");
  read.hupcl = GetBoolOption(options, "hupcl");
  read.lock = GetBoolOption(options, "lock");
  return read;
}

// Sets `into` from the key's value when it is given; the key is read once.
template <typename T, typename Convert>
void ReadGivenOption(const Napi::Object& options, const char* key, std::optional<T>& into, Convert convert) {
  // Only undefined counts as not given. A null is converted like any other value: dataBits becomes
  // 0, parity the text "null" and rtscts false.
  Napi::Value value = options.Get(key);
  if (!value.IsUndefined()) into = convert(value);
}

// Keys that are not given leave their optional as it was, which keeps "not mentioned" apart from
// an explicit false. The baud rate is missing here because ReadUpdateArguments requires it and
// reads it itself.
LineChanges ReadLineChanges(const Napi::Object& options) {
  LineChanges read;
  // IntOfValue gets the key again only to name it in its error message.
  ReadGivenOption(options, "dataBits", read.dataBits, [](const Napi::Value& v) { return IntOfValue(v, "dataBits"); });
  ReadGivenOption(options, "parity", read.parity, [](const Napi::Value& v) { return ParityFromText(StringOfValue(v)); });
  ReadGivenOption(options, "stopBits", read.stopBits,
                  [](const Napi::Value& v) { return StopBitsFromNumber(DoubleOfValue(v)); });
  ReadGivenOption(options, "rtscts", read.rtscts, BoolOfValue);
  ReadGivenOption(options, "xon", read.xon, BoolOfValue);
  ReadGivenOption(options, "xoff", read.xoff, BoolOfValue);
  return read;
}

// An absent key means true, but null is a given value and means false. For {input: false}, "input"
// gives false and "output" gives true.
bool TrueUnlessGiven(const Napi::Object& options, const char* key) {
  Napi::Value value = options.Get(key);
  return value.IsUndefined() || value.ToBoolean();
}

}  // namespace

bool ReadOpenArguments(const Napi::CallbackInfo& info, OpenArguments& arguments) {
  Napi::Env env = info.Env();
  if (!info[0].IsString()) return ThrowTypeError(env, "First argument must be a string"), false;
  arguments.path = info[0].As<Napi::String>().Utf8Value();
  // A zero byte would cut the path where the system reads it and name another device.
  if (arguments.path.find('\0') != std::string::npos) {
    return ThrowValueError(env, "First argument must be a path without a zero character"), false;
  }
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object"), false;
  Napi::Object options = info[1].ToObject();
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function"), false;
  arguments.callback = info[2].As<Napi::Function>();
  // Last, since this may run getters and throw; by now every positional argument has passed.
  arguments.options = ReadLineOptions(options);
  return true;
}

// Takes (fd, buffer, offset, bytesToRead, callback). The buffer and callback are kept as handles
// of the current call, so a request that outlives the call needs references of its own.
bool ReadReadValues(const Napi::CallbackInfo& info, ReadValues& values) {
  Napi::Env env = info.Env();
  double fd = 0;
  if (!NumberOf(env, info[0], fd)) return ThrowTypeError(env, "First argument must be a fd"), false;
  values.fd = FdArgument(fd);
  values.buffer = info[1];
  if (!ByteBufferOf(env, values.buffer, values.bufferLength)) {
    return ThrowTypeError(env, "Second argument must be a buffer"), false;
  }
  double offset = 0;
  if (!NumberOf(env, info[2], offset)) return ThrowTypeError(env, "Third argument must be an int"), false;
  // Checked before the cast to unsigned below, which is undefined for a negative number or NaN.
  if (!IsIntegerIn(offset, 0, kMaxOffset)) {
    return ThrowRangeError(env, "'offset' must be an integer from 0 to 2147483647"), false;
  }
  double bytesToRead = 0;
  if (!NumberOf(env, info[3], bytesToRead)) return ThrowTypeError(env, "Fourth argument must be an int"), false;
  // Zero is refused, so a read that passes has room for at least one byte.
  if (!IsIntegerIn(bytesToRead, 1, kMaxCount)) {
    return ThrowRangeError(env, "'bytesToRead' must be a positive integer"), false;
  }
  values.offset = static_cast<uint64_t>(offset);
  values.bytesToRead = static_cast<uint64_t>(bytesToRead);
  // The sum cannot wrap: the limits above keep it near 2^53, far inside 64 bits. With a 16-byte
  // buffer and offset 10, 6 bytes pass and 7 are refused. An empty buffer always fails here,
  // because bytesToRead is at least 1.
  if (values.offset + values.bytesToRead > values.bufferLength) {
    return ThrowValueError(env, "'bytesToRead' + 'offset' cannot be larger than the buffer's length"), false;
  }
  if (TypeOf(env, info[4]) != napi_function) return ThrowTypeError(env, "Fifth argument must be a function"), false;
  values.callback = info[4];
  return true;
}

// Fills the struct only after all checks have passed, so a failure leaves it untouched. The
// buffer's length is used for the checks and not passed on.
bool ReadReadArguments(const Napi::CallbackInfo& info, ReadArguments& arguments) {
  ReadValues values;
  if (!ReadReadValues(info, values)) return false;
  Napi::Env env = info.Env();
  arguments.fd = values.fd;
  arguments.buffer = Napi::Buffer<uint8_t>(env, values.buffer);
  arguments.offset = values.offset;
  arguments.bytesToRead = values.bytesToRead;
  arguments.callback = Napi::Function(env, values.callback);
  return true;
}

// An empty buffer is accepted here, with length 0, unlike in ReadReadValues.
bool ReadWriteValues(const Napi::CallbackInfo& info, WriteValues& values) {
  Napi::Env env = info.Env();
  double fd = 0;
  if (!NumberOf(env, info[0], fd)) return ThrowTypeError(env, "First argument must be an int"), false;
  values.fd = FdArgument(fd);
  uint8_t* data = nullptr;
  values.buffer = info[1];
  if (!ByteBufferOf(env, values.buffer, values.length, &data)) {
    return ThrowTypeError(env, "Second argument must be a buffer"), false;
  }
  // This points into the buffer's own memory and is no copy, so the buffer must stay alive for as
  // long as the pointer is used.
  values.data = data;
  if (TypeOf(env, info[2]) != napi_function) return ThrowTypeError(env, "Third argument must be a function"), false;
  values.callback = info[2];
  return true;
}

// Drops the pointer and length that ReadWriteValues found and passes on the buffer itself.
bool ReadWriteArguments(const Napi::CallbackInfo& info, WriteArguments& arguments) {
  WriteValues values;
  if (!ReadWriteValues(info, values)) return false;
  Napi::Env env = info.Env();
  arguments.fd = values.fd;
  arguments.buffer = Napi::Buffer<uint8_t>(env, values.buffer);
  arguments.callback = Napi::Function(env, values.callback);
  return true;
}

bool ReadUpdateArguments(const Napi::CallbackInfo& info, UpdateArguments& arguments) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int"), false;
  arguments.fd = FdArgument(info[0]);
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object"), false;
  Napi::Object options = info[1].ToObject();
  // Has asks only whether the key exists, inherited ones included. {baudRate: undefined} therefore
  // passes here and reads as 0 below.
  if (!options.Has("baudRate")) return ThrowValueError(env, "\"baudRate\" must be set on options object"), false;
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function"), false;
  arguments.callback = info[2].As<Napi::Function>();
  arguments.baudRate = GetIntOption(options, "baudRate");
  arguments.changes = ReadLineChanges(options);
  return true;
}

// Absent lines read as false, so the result is a full state and not a set of changes: {rts: true}
// also gives dtr and brk as false.
bool ReadSetArguments(const Napi::CallbackInfo& info, SetArguments& arguments) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int"), false;
  arguments.fd = FdArgument(info[0]);
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be an object"), false;
  Napi::Object options = info[1].ToObject();
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function"), false;
  arguments.callback = info[2].As<Napi::Function>();
  arguments.lines.brk = GetBoolOption(options, "brk");
  arguments.lines.rts = GetBoolOption(options, "rts");
  arguments.lines.cts = GetBoolOption(options, "cts");
  arguments.lines.dtr = GetBoolOption(options, "dtr");
  arguments.lines.dsr = GetBoolOption(options, "dsr");
  return true;
}

bool ReadFlushArguments(const Napi::CallbackInfo& info, FlushArguments& arguments) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int"), false;
  arguments.fd = FdArgument(info[0]);
  // Two call shapes are taken: (fd, callback) and (fd, queues, callback). The function test must
  // come first, because IsObject is true for a function as well. In the short shape, input and
  // output keep the values the struct came with.
  if (info[1].IsFunction()) {
    arguments.callback = info[1].As<Napi::Function>();
    return true;
  }
  if (!info[1].IsObject()) return ThrowTypeError(env, "Second argument must be a function"), false;
  Napi::Object queues = info[1].ToObject();
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function"), false;
  arguments.callback = info[2].As<Napi::Function>();
  arguments.input = TrueUnlessGiven(queues, "input");
  arguments.output = TrueUnlessGiven(queues, "output");
  return true;
}

bool ReadSendBreakArguments(const Napi::CallbackInfo& info, SendBreakArguments& arguments) {
  Napi::Env env = info.Env();
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int"), false;
  arguments.fd = FdArgument(info[0]);
  if (!info[1].IsNumber()) return ThrowTypeError(env, "Second argument must be a number"), false;
  double milliseconds = info[1].As<Napi::Number>().DoubleValue();
  // Refuses 0, 1.5 and NaN, and keeps the value small enough for the cast to 32 bits below to be
  // exact.
  if (!IsIntegerIn(milliseconds, 1, kMaxOffset)) {
    return ThrowRangeError(env, "'milliseconds' must be an integer from 1 to 2147483647"), false;
  }
  if (!info[2].IsFunction()) return ThrowTypeError(env, "Third argument must be a function"), false;
  arguments.milliseconds = static_cast<uint32_t>(milliseconds);
  arguments.callback = info[2].As<Napi::Function>();
  return true;
}

// The limit counts UTF-8 bytes, not characters. A label over the limit is longer than maxLength,
// so label[cut] exists; it is the first byte to be dropped. If that byte continues a character,
// the cut moves back to the character's start. With path "é" the label has 10 bytes; a limit of 9
// lands on the second byte of "é", so the cut moves to 8 and leaves "Opening " with its space.
std::string OpenFailureLabel(const std::string& path, size_t maxLength) {
  std::string label = "Opening " + path;
  if (label.size() <= maxLength) return label;
  // Never inside a character: the bytes that continue one are 10xxxxxx.
  size_t cut = maxLength;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  label.resize(cut);
  return label;
}

bool ReadWaitLinesArguments(const Napi::CallbackInfo& info, WaitLinesArguments& arguments) {
  if (!FdAndCallbackArguments(info, arguments.fd, arguments.callback)) return false;
  // An omitted third argument keeps the struct's own keepAlive.
  if (info[2].IsUndefined()) return true;
  // Only a real boolean will do: null and 0 are refused, not converted as option flags are.
  if (!info[2].IsBoolean()) return ThrowTypeError(info.Env(), "Third argument must be a boolean"), false;
  arguments.keepAlive = info[2].As<Napi::Boolean>().Value();
  return true;
}
