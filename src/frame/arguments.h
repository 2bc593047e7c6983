// Argument checks and option readers, used on the loop thread at the start of
// every JavaScript function.
//
// A failed check throws a TypeError or RangeError with a fixed message and a
// `code`, and the function returns null having created nothing, so its
// callback is never called. Each check reads as one line:
//   if (!info[0].IsNumber()) return ThrowTypeError(env, "First argument must be an int");
#ifndef CORVANE_FRAME_ARGUMENTS_H_
#define CORVANE_FRAME_ARGUMENTS_H_

#include <napi.h>

#include <cstdint>
#include <string>

// What is wrong with an argument. Each fault gives its Error the class and the
// `code` that Node's own functions give the same fault.
enum class ArgumentFault {
  kType,   // a value of the wrong type: TypeError, 'ERR_INVALID_ARG_TYPE'
  kValue,  // a value of the right type that is refused: TypeError, 'ERR_INVALID_ARG_VALUE'
  kRange,  // a number outside its range: RangeError, 'ERR_OUT_OF_RANGE'
};

// The Error of a wrong argument, for the readers below to throw.
Napi::Error ArgumentError(Napi::Env env, ArgumentFault fault, const std::string& message);

// Each throws the Error of its fault and returns null for the function to return.
Napi::Value ThrowTypeError(Napi::Env env, const char* message);
Napi::Value ThrowValueError(Napi::Env env, const char* message);
Napi::Value ThrowRangeError(Napi::Env env, const char* message);

// Readers of one property of an options object, by ordinary property lookup
// (inherited properties and getters count), with the JavaScript conversions
// and no defaults: an absent key reads as undefined and is converted as such.
// A getter or conversion that throws makes the reader throw Napi::Error.

// ToNumber, which must give an integer from 0 to 2147483647; else the
// kRange Error naming the key, the range and the number is thrown. An absent
// key (undefined) reads as 0, which devices refuse.
int32_t GetIntOption(const Napi::Object& options, const char* key);
// JavaScript truthiness.
bool GetBoolOption(const Napi::Object& options, const char* key);
// ToString, as UTF-8.
std::string GetStringOption(const Napi::Object& options, const char* key);
// ToNumber.
double GetDoubleOption(const Napi::Object& options, const char* key);

// The same conversions of a value already read, for a key that is read only when given.
int32_t IntOfValue(const Napi::Value& value, const char* key);
bool BoolOfValue(const Napi::Value& value);
std::string StringOfValue(const Napi::Value& value);
double DoubleOfValue(const Napi::Value& value);

// Checks on the raw values, for the transfer functions, which run once per
// transfer: each makes as few Node-API calls as it can.
// The value's type; napi_undefined when it cannot be told.
napi_valuetype TypeOf(napi_env env, napi_value value);
// A number's value, read in the call that tells that it is one; false for
// any other value.
bool NumberOf(napi_env env, napi_value value, double& number);
// The bytes of a Buffer, or of another typed-array view: their length in
// bytes and, where data is given, their start; false for any other value.
// Node counts a DataView as a buffer too, but its bytes cannot be taken as
// one, so it is refused. Without data only the length is read, in fewer
// steps (a read looks its bytes up again when they arrive).
bool ByteBufferOf(napi_env env, napi_value value, size_t& length, uint8_t** data = nullptr);

// The number that an fd argument names in the port table. Only a number that
// open returned names a port: an integer in the signed 32-bit range. Any
// other number (a fraction, a number beyond that range, NaN, an infinity)
// reads as kNoPort, which is never in the table, so the request gets the
// same "not in the table" callback as any unknown fd, with no system call.
constexpr int64_t kNoPort = INT64_MIN;
int64_t FdArgument(const Napi::Value& value);
// The same from the number's value.
int64_t FdArgument(double number);

// The checks of the functions called as (fd, callback): the fd, a number,
// read with FdArgument, then the callback. False, with the TypeError thrown,
// when one is wrong.
bool FdAndCallbackArguments(const Napi::CallbackInfo& info, int64_t& fd, Napi::Function& callback);

// The entry of a function called as (fd, callback): those checks, then
// start(fd, callback), whose value it returns; null when a check failed.
template <typename Start>
Napi::Value WithFdAndCallback(const Napi::CallbackInfo& info, Start start) {
  int64_t fd = kNoPort;
  Napi::Function callback;
  if (!FdAndCallbackArguments(info, fd, callback)) return info.Env().Null();
  return start(fd, callback);
}

#endif  // CORVANE_FRAME_ARGUMENTS_H_
