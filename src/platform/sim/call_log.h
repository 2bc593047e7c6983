// The call log: every simulated Windows call appends one entry, its name and
// the arguments a test asserts on. GetLastError and SetLastError are left out.
#ifndef CORVANE_PLATFORM_SIM_CALL_LOG_H_
#define CORVANE_PLATFORM_SIM_CALL_LOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/windows.h"

namespace corvane::sim {

struct LogArg {
  enum class Type { kNumber, kText, kNull, kDcb, kTimeouts };
  Type type = Type::kNull;
  // Numbers, handles and addresses; a handle is its value read as a signed
  // 64-bit integer, so the sign-extended fd -2 logs as -2.
  int64_t number = 0;
  std::string text;  // UTF-8
  DCB dcb = {};
  COMMTIMEOUTS timeouts = {};
};

struct LogEntry {
  std::string op;
  std::vector<LogArg> args;
};

LogArg Num(int64_t value);
LogArg Ptr(const void* pointer);
LogArg Text(const char* text);   // null stays null
LogArg Wide(const WCHAR* text);  // null stays null
LogArg DcbArg(const DCB* dcb);   // null stays null
LogArg TimeoutsArg(const COMMTIMEOUTS* timeouts);

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_CALL_LOG_H_
