// The argument checks of the port functions, one reader per function shape.
// Each reader checks the arguments in their fixed order, throws the first
// wrong one's TypeError or RangeError and returns false; the function then
// returns null having created nothing. Options are read after every check,
// each key once and in a fixed order, because getters run observably.
#ifndef CORVANE_FRAME_CALL_ARGUMENTS_H_
#define CORVANE_FRAME_CALL_ARGUMENTS_H_

#include <napi.h>

#include <cstdint>
#include <string>

#include "frame/line_options.h"

// open(path, options, callback)
struct OpenArguments {
  std::string path;
  LineOptions options;
  Napi::Function callback;
};
bool ReadOpenArguments(const Napi::CallbackInfo& info, OpenArguments& arguments);
// The label of a failed open: "Opening <path>", the path as the caller passed
// it, cut to 99 characters.
std::string OpenFailureLabel(const std::string& path);

// read(fd, buffer, offset, bytesToRead, callback): offset and bytesToRead are
// integers that fit the buffer.
struct ReadArguments {
  int32_t fd = 0;
  Napi::Buffer<uint8_t> buffer;
  uint64_t offset = 0;
  uint64_t bytesToRead = 0;
  Napi::Function callback;
};
bool ReadReadArguments(const Napi::CallbackInfo& info, ReadArguments& arguments);

// write(fd, buffer, callback)
struct WriteArguments {
  int32_t fd = 0;
  Napi::Buffer<uint8_t> buffer;
  Napi::Function callback;
};
bool ReadWriteArguments(const Napi::CallbackInfo& info, WriteArguments& arguments);

// update(fd, { baudRate }, callback): the key must be present.
struct UpdateArguments {
  int32_t fd = 0;
  int32_t baudRate = 0;
  Napi::Function callback;
};
bool ReadUpdateArguments(const Napi::CallbackInfo& info, UpdateArguments& arguments);

// set(fd, { brk, rts, cts, dtr, dsr }, callback): all five are read, an
// absent key as false, even where a system has no use for one.
struct ModemLineOptions {
  bool brk = false, rts = false, cts = false, dtr = false, dsr = false;
};
struct SetArguments {
  int32_t fd = 0;
  ModemLineOptions lines;
  Napi::Function callback;
};
bool ReadSetArguments(const Napi::CallbackInfo& info, SetArguments& arguments);

#endif  // CORVANE_FRAME_CALL_ARGUMENTS_H_
