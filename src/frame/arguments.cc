/*
 * Converts and checks values that come from JavaScript, and reports faults in two ways. The Throw
 * functions leave a JavaScript exception pending while C++ runs on, so their caller must return at
 * once; the option readers throw a C++ exception that unwinds the caller. Both take their Error
 * from one builder, so class and code agree. The readers of raw values throw nothing: they answer
 * through their return value, and the caller picks the message.
 */
#include "frame/arguments.h"

#include <cmath>
#include <cstdint>
#include <string>

Napi::Error ArgumentError(Napi::Env env, ArgumentFault fault, const std::string& message) {
  Napi::Error error;
  // The switch fills both the Error and its code, so each fault needs a case there.
  const char* code = nullptr;
  switch (fault) {
    case ArgumentFault::kType:
      error = Napi::TypeError::New(env, message);
      code = "ERR_INVALID_ARG_TYPE";
      break;
    case ArgumentFault::kValue:
      error = Napi::TypeError::New(env, message);
      code = "ERR_INVALID_ARG_VALUE";
      break;
    case ArgumentFault::kRange:
      error = Napi::RangeError::New(env, message);
      code = "ERR_OUT_OF_RANGE";
      break;
  }
  error.Set("code", Napi::String::New(env, code));
  return error;
}

namespace {

Napi::Value ThrowArgumentError(Napi::Env env, ArgumentFault fault, const char* message) {
  ArgumentError(env, fault, message).ThrowAsJavaScriptException();
  return env.Null();
}

}  // namespace

Napi::Value ThrowTypeError(Napi::Env env, const char* message) {
  return ThrowArgumentError(env, ArgumentFault::kType, message);
}

Napi::Value ThrowValueError(Napi::Env env, const char* message) {
  return ThrowArgumentError(env, ArgumentFault::kValue, message);
}

Napi::Value ThrowRangeError(Napi::Env env, const char* message) {
  return ThrowArgumentError(env, ArgumentFault::kRange, message);
}

namespace {

Napi::Value GetOption(const Napi::Object& options, const char* key) {
  return options.Get(Napi::String::New(options.Env(), key));
}

}  // namespace

int32_t IntOfValue(const Napi::Value& value, const char* key) {
  // Undefined is caught before the conversion, which would turn it into NaN and fail the range
  // test.
  if (value.IsUndefined()) return 0;
  Napi::Number number = value.ToNumber();
  double integer = number.DoubleValue();
  // The range test is negated so that NaN, which fails every comparison, is refused too. 1.5
  // passes the range but not the floor test, while null and an empty string convert to 0 and pass.
  if (!(integer >= 0 && integer <= INT32_MAX) || std::floor(integer) != integer) {
    std::string message = std::string("'") + key + "' must be an integer from 0 to 2147483647, not " +
                          number.ToString().Utf8Value();
    throw ArgumentError(value.Env(), ArgumentFault::kRange, message);
  }
  return static_cast<int32_t>(integer);
}
// The string "false" is truthy and reads as true.
bool BoolOfValue(const Napi::Value& value) { return value.ToBoolean().Value(); }
// Undefined becomes the text "undefined", not an empty string.
std::string StringOfValue(const Napi::Value& value) { return value.ToString().Utf8Value(); }
double DoubleOfValue(const Napi::Value& value) { return value.ToNumber().DoubleValue(); }

int32_t GetIntOption(const Napi::Object& options, const char* key) {
  return IntOfValue(GetOption(options, key), key);
}

bool GetBoolOption(const Napi::Object& options, const char* key) { return BoolOfValue(GetOption(options, key)); }

std::string GetStringOption(const Napi::Object& options, const char* key) {
  return StringOfValue(GetOption(options, key));
}

double GetDoubleOption(const Napi::Object& options, const char* key) { return DoubleOfValue(GetOption(options, key)); }

napi_valuetype TypeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return napi_typeof(env, value, &type) == napi_ok ? type : napi_undefined;
}

namespace {

// The size of an element of each typed-array type; 0 for a type this table
// does not know.
size_t ElementSize(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      return 1;
    case napi_int16_array:
    case napi_uint16_array:
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    case napi_float64_array:
    case napi_bigint64_array:
    case napi_biguint64_array:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

bool ByteBufferOf(napi_env env, napi_value value, size_t& length, uint8_t** data) {
  napi_typedarray_type type = napi_uint8_array;
  size_t elements = 0;
  void* start = nullptr;
  // Fails for anything that is not a typed array.
  if (napi_get_typedarray_info(env, value, &type, &elements, data ? &start : nullptr, nullptr, nullptr) != napi_ok) {
    return false;
  }
  // A known type gives elements times size, so a Uint16Array of 10 elements has 20 bytes. Size 0
  // marks an unknown type, whose byte length is asked of Node instead.
  if (size_t size = ElementSize(type)) {
    length = elements * size;
  } else if (napi_get_buffer_info(env, value, nullptr, &length) != napi_ok) {
    return false;
  }
  // The start already includes the view's byte offset into its ArrayBuffer.
  if (data) *data = static_cast<uint8_t*>(start);
  return true;
}

bool NumberOf(napi_env env, napi_value value, double& number) {
  return napi_get_value_double(env, value, &number) == napi_ok;
}

int64_t FdArgument(double number) {
  // 3 gives 3 and -1 gives -1, while 2.5, 3000000000 and NaN give kNoPort. The test comes before
  // the cast, which is undefined for NaN and for values too large.
  if (!(number >= INT32_MIN && number <= INT32_MAX) || std::floor(number) != number) return kNoPort;
  return static_cast<int64_t>(number);
}

// As converts nothing, so the caller must have checked that the value is a number.
int64_t FdArgument(const Napi::Value& value) { return FdArgument(value.As<Napi::Number>().DoubleValue()); }

bool FdAndCallbackArguments(const Napi::CallbackInfo& info, int64_t& fd, Napi::Function& callback) {
  Napi::Env env = info.Env();
  // The comma drops the null that ThrowTypeError returns and makes the result false.
  if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int"), false;
  fd = FdArgument(info[0]);
  if (!info[1].IsFunction()) return ThrowTypeError(env, "Second argument must be a function"), false;
  callback = info[1].As<Napi::Function>();
  return true;
}
