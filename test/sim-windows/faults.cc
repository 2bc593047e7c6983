// The fault switch, the pend switch, refusals and the call log. A fault makes
// a call fail with a chosen code before it does anything else, so it writes
// no output parameter.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "sim-windows/state.h"

namespace corvane::sim {

// The operations that can fail; a misspelt name in a test throws instead of
// silently never firing.
// clang-format off
static const std::set<std::string> kFailableOps = {
    "CloseHandle", "CreateThread", "WaitForSingleObject", "CreateEventA", "SetEvent", "LoadLibraryA",
    "GetModuleHandleA",
    "GetProcAddress", "CreateFileA", "GetCommState", "SetCommState", "SetCommTimeouts", "PurgeComm",
    "FlushFileBuffers", "EscapeCommFunction", "SetCommBreak", "ClearCommBreak", "GetCommMask", "SetCommMask",
    "GetCommModemStatus", "ClearCommError", "WaitCommEvent",
    "WriteFileEx",
    "ReadFileEx", "ReadFile", "GetOverlappedResult", "CancelIoEx", "CancelSynchronousIo",
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInfo",
    "SetupDiGetDeviceInstanceIdW", "SetupDiGetDeviceRegistryPropertyW", "SetupDiOpenDevRegKey",
    "SetupDiDestroyDeviceInfoList", "SetupDiGetDevicePropertyW", "RegOpenKeyExW", "RegQueryInfoKeyA",
    "RegEnumKeyExW", "RegQueryValueExW", "RegCloseKey", "StringFromGUID2", "CM_Register_Notification"};
// clang-format on
// The operations that can pend: those that report a started I/O as pending.
static const std::set<std::string> kPendableOps = {"ReadFile"};

// Lock held. Whether this call fires the switch set for op in table.
static std::optional<DWORD> Consume(std::map<std::string, Fault>& table, const std::string& op) {
  auto found = table.find(op);
  if (found == table.end()) return std::nullopt;
  if (found->second.skip > 0) {
    --found->second.skip;
    return std::nullopt;
  }
  const DWORD code = found->second.code;
  if (found->second.remaining > 0 && --found->second.remaining == 0) table.erase(found);
  return code;
}

std::optional<DWORD> Enter(const char* op, std::vector<LogArg> args) {
  const ThreadObject* caller = CurrentThreadObject();
  S().log.push_back({op, std::move(args), caller ? caller->number : 0});
  return Consume(S().faults, op);
}

bool TakePend(const char* op) {
  return Consume(S().pends, op).has_value();
}

bool IsAbsent(const std::string& op) {
  return S().absent.count(op) != 0;
}

void Unsupported(const char* call, const std::string& what) {
  std::fprintf(stderr, "simulated Windows: %s %s, which the simulator does not model\n", call, what.c_str());
  std::abort();
}

static void Arm(std::map<std::string, Fault>& table, const std::string& op, DWORD code, int64_t times, int64_t skip) {
  Lock lock(S().mutex);
  if (times == 0) {
    table.erase(op);
  } else {
    table[op] = {code, times, skip};
  }
}

void InjectFault(const std::string& op, DWORD code, int64_t times, int64_t skip) {
  if (kFailableOps.count(op) == 0) throw std::invalid_argument("fail: no simulated operation " + op + " can fail");
  Arm(S().faults, op, code, times, skip);
}

void Pend(const std::string& op, int64_t times, int64_t skip) {
  if (kPendableOps.count(op) == 0) throw std::invalid_argument("pend: no simulated operation " + op + " can pend");
  Arm(S().pends, op, ERROR_IO_PENDING, times, skip);
}

void SetAbsent(const std::string& op, bool absent) {
  if (!IsLookedUp(op)) throw std::invalid_argument("absent: GetProcAddress does not look up " + op);
  Lock lock(S().mutex);
  if (absent) {
    S().absent.insert(op);
  } else {
    S().absent.erase(op);
  }
}

void ClearFaults() {
  Lock lock(S().mutex);
  S().faults.clear();
  S().pends.clear();
  S().absent.clear();
}

std::vector<LogEntry> Calls() {
  Lock lock(S().mutex);
  return S().log;
}

void ClearCalls() {
  Lock lock(S().mutex);
  S().log.clear();
}

LogArg Num(int64_t value) {
  LogArg arg;
  arg.type = LogArg::Type::kNumber;
  arg.number = value;
  return arg;
}

LogArg Ptr(const void* pointer) {
  return Num(static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

LogArg Text(const char* text) {
  LogArg arg;
  if (text == nullptr) return arg;
  arg.type = LogArg::Type::kText;
  arg.text = text;
  return arg;
}

LogArg Wide(const WCHAR* text) {
  LogArg arg;
  if (text == nullptr) return arg;
  arg.type = LogArg::Type::kWide;
  arg.wide = UnitsOf(text);
  return arg;
}

}  // namespace corvane::sim
