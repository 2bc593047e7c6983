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

#include "frame/arguments.h"
#include "frame/line_options.h"

// open(path, options, callback)
struct OpenArguments {
  std::string path;
  LineOptions options;
  Napi::Function callback;
};
bool ReadOpenArguments(const Napi::CallbackInfo& info, OpenArguments& arguments);
// The label of a failed open: "Opening <path>", the path as the caller passed
// it, cut to at most maxLength bytes, never inside a UTF-8 character.
std::string OpenFailureLabel(const std::string& path, size_t maxLength = std::string::npos);

// read(fd, buffer, offset, bytesToRead, callback): offset and bytesToRead are
// integers that fit the buffer.
struct ReadArguments {
  int64_t fd = kNoPort;
  Napi::Buffer<uint8_t> buffer;
  uint64_t offset = 0;
  uint64_t bytesToRead = 0;
  Napi::Function callback;
};
bool ReadReadArguments(const Napi::CallbackInfo& info, ReadArguments& arguments);

// write(fd, buffer, callback)
struct WriteArguments {
  int64_t fd = kNoPort;
  Napi::Buffer<uint8_t> buffer;
  Napi::Function callback;
};
bool ReadWriteArguments(const Napi::CallbackInfo& info, WriteArguments& arguments);

// The same checks, giving the values as JavaScript passed them and the
// Buffer's bytes as found at the call, without wrapper objects: for a
// transfer code that runs once per transfer. The readers above wrap these.
struct ReadValues {
  int64_t fd = kNoPort;
  napi_value buffer = nullptr;
  size_t bufferLength = 0;
  uint64_t offset = 0;
  uint64_t bytesToRead = 0;
  napi_value callback = nullptr;
};
bool ReadReadValues(const Napi::CallbackInfo& info, ReadValues& values);

struct WriteValues {
  int64_t fd = kNoPort;
  napi_value buffer = nullptr;
  const uint8_t* data = nullptr;
  size_t length = 0;
  napi_value callback = nullptr;
};
bool ReadWriteValues(const Napi::CallbackInfo& info, WriteValues& values);

// update(fd, { baudRate, dataBits, parity, stopBits, rtscts, xon, xoff },
// callback): baudRate must be present; each other key is read only when it
// is given (not undefined), as open reads it (LineChanges).
struct UpdateArguments {
  int64_t fd = kNoPort;
  int32_t baudRate = 0;
  LineChanges changes;
  Napi::Function callback;
};
bool ReadUpdateArguments(const Napi::CallbackInfo& info, UpdateArguments& arguments);

// set(fd, { brk, rts, cts, dtr, dsr }, callback): all five are read, an
// absent key as false, even where a system has no use for one.
struct ModemLineOptions {
  bool brk = false, rts = false, cts = false, dtr = false, dsr = false;
};
struct SetArguments {
  int64_t fd = kNoPort;
  ModemLineOptions lines;
  Napi::Function callback;
};
bool ReadSetArguments(const Napi::CallbackInfo& info, SetArguments& arguments);

// flush(fd, callback) or flush(fd, { input, output }, callback): which queues
// to empty, both when the object is not given; in the object an absent key
// (undefined) counts as true, any other value by its truthiness.
struct FlushArguments {
  int64_t fd = kNoPort;
  bool input = true, output = true;
  Napi::Function callback;
};
bool ReadFlushArguments(const Napi::CallbackInfo& info, FlushArguments& arguments);

// sendBreak(fd, milliseconds, callback): how long the break lasts, an integer
// of milliseconds from 1 to 2147483647.
struct SendBreakArguments {
  int64_t fd = kNoPort;
  uint32_t milliseconds = 0;
  Napi::Function callback;
};
bool ReadSendBreakArguments(const Napi::CallbackInfo& info, SendBreakArguments& arguments);

// waitLines(fd, callback[, keepAlive]): keepAlive, true unless given as
// false, says whether the wait keeps the event loop alive (the Port's own
// wait does not, as an unref'd timer does not).
struct WaitLinesArguments {
  int64_t fd = kNoPort;
  Napi::Function callback;
  bool keepAlive = true;
};
bool ReadWaitLinesArguments(const Napi::CallbackInfo& info, WaitLinesArguments& arguments);

#endif  // CORVANE_FRAME_CALL_ARGUMENTS_H_
