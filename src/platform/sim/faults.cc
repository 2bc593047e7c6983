// The fault switch and the call log. A fault makes the next calls of one
// operation fail with a chosen code before the call does anything else, so
// it writes no output parameter.
#include <set>
#include <stdexcept>

#include "platform/sim/harness.h"
#include "platform/sim/state.h"
#include "platform/sim/text.h"

namespace corvane::sim {

// The operations that can fail; a misspelt name in a test throws instead of
// silently never firing.
static const std::set<std::string>& FailableOps() {
  // The names must equal, letter for letter, the strings passed to Enter; an operation missing
  // here still runs and is logged, but InjectFault refuses it. The set is built once, on first
  // use, which C++ makes thread-safe, so it can be read without the lock.
  static const std::set<std::string> ops = {"CloseHandle",
                                            "CreateThread",
                                            "WaitForSingleObject",
                                            "CreateEventA",
                                            "LoadLibraryA",
                                            "GetModuleHandleA",
                                            "GetProcAddress",
                                            "CreateFileA",
                                            "GetCommState",
                                            "SetCommState",
                                            "SetCommTimeouts",
                                            "PurgeComm",
                                            "FlushFileBuffers",
                                            "EscapeCommFunction",
                                            "GetCommMask",
                                            "SetCommMask",
                                            "GetCommModemStatus",
                                            "ClearCommError",
                                            "WriteFileEx",
                                            "ReadFileEx",
                                            "ReadFile",
                                            "GetOverlappedResult",
                                            "CancelIoEx",
                                            "CancelSynchronousIo",
                                            "SetupDiGetClassDevsA",
                                            "SetupDiEnumDeviceInfo",
                                            "SetupDiGetDeviceInstanceIdW",
                                            "SetupDiGetDeviceRegistryPropertyW",
                                            "SetupDiOpenDevRegKey",
                                            "SetupDiDestroyDeviceInfoList",
                                            "SetupDiGetDevicePropertyW",
                                            "RegOpenKeyExW",
                                            "RegQueryInfoKeyA",
                                            "RegEnumKeyExW",
                                            "RegQueryValueExW",
                                            "RegCloseKey",
                                            "StringFromGUID2"};
  return ops;
}

// The functions that GetProcAddress finds.
static const std::set<std::string>& LookedUpOps() {
  // These names are in FailableOps too, as the two switches differ: an absent function is not
  // found, while a failing one is found and returns an error when called.
  static const std::set<std::string> ops = {"CancelIoEx", "CancelSynchronousIo", "SetupDiGetDevicePropertyW"};
  return ops;
}

// Callers hold S().mutex and call this first. A code means they must fail with it; nullopt means
// they carry on. The call is logged before the fault is looked up, so failed calls appear in the
// log as well.
std::optional<DWORD> Enter(const char* op, std::vector<LogArg> args) {
  State& s = S();
  s.log.push_back({op, std::move(args)});
  auto found = s.faults.find(op);
  if (found == s.faults.end()) return std::nullopt;
  // Skipped calls use up skip before remaining is touched. With times 2 and skip 1, call 1 passes,
  // calls 2 and 3 fail, and call 4 passes because the entry is gone.
  if (found->second.skip > 0) {
    --found->second.skip;
    return std::nullopt;
  }
  // Copied first, because erasing the entry invalidates found.
  const DWORD code = found->second.code;
  // A negative count is not decremented, so such a fault lasts until it is replaced, removed with
  // times 0 or cleared by ClearFaults.
  if (found->second.remaining > 0 && --found->second.remaining == 0) s.faults.erase(found);
  return code;
}

bool IsAbsent(const std::string& op) {
  // Takes no lock of its own, unlike SetAbsent.
  return S().absent.count(op) != 0;
}

void InjectFault(const std::string& op, DWORD code, int64_t times, int64_t skip) {
  // Checked before anything changes, so a refused name leaves existing faults as they were.
  if (FailableOps().count(op) == 0) throw std::invalid_argument("fail: no simulated operation " + op + " can fail");
  Lock lock(S().mutex);
  if (times == 0) {
    S().faults.erase(op);
  } else {
    // An operation has one fault at a time: a new one replaces the old code along with whatever
    // was left of its counts.
    S().faults[op] = {code, times, skip};
  }
}

void SetAbsent(const std::string& op, bool absent) {
  if (LookedUpOps().count(op) == 0) throw std::invalid_argument("absent: GetProcAddress does not look up " + op);
  Lock lock(S().mutex);
  // Absence has no call count; it holds until it is switched off here or by ClearFaults.
  if (absent) {
    S().absent.insert(op);
  } else {
    S().absent.erase(op);
  }
}

void ClearFaults() {
  Lock lock(S().mutex);
  // Resets both switches but keeps the call log, which ClearCalls empties separately.
  S().faults.clear();
  S().absent.clear();
}

std::vector<LogEntry> Calls() {
  Lock lock(S().mutex);
  // Returns a copy made under the lock, so later calls do not alter what the test is reading.
  return S().log;
}

void ClearCalls() {
  Lock lock(S().mutex);
  S().log.clear();
}

// The 64-bit parameter keeps a DWORD positive: 0xFFFFFFFF is logged as 4294967295, not -1.
LogArg Num(int64_t value) {
  LogArg arg;
  arg.type = LogArg::Type::kNumber;
  arg.number = value;
  return arg;
}

// Logs the address and never follows it, so handles and invalid pointers can be passed. With
// 64-bit pointers, INVALID_HANDLE_VALUE shows up as -1.
LogArg Ptr(const void* pointer) {
  return Num(static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

LogArg Text(const char* text) {
  LogArg arg;
  // A null pointer gives a LogArg as constructed, without the text type, so the log tells it from
  // an empty string.
  if (text == nullptr) return arg;
  arg.type = LogArg::Type::kText;
  arg.text = text;
  return arg;
}

LogArg Wide(const WCHAR* text) {
  LogArg arg;
  if (text == nullptr) return arg;
  arg.type = LogArg::Type::kText;
  // Converted because the log keeps narrow and wide text in the same field.
  arg.text = Utf8FromUnits(UnitsOf(text));
  return arg;
}

LogArg DcbArg(const DCB* dcb) {
  LogArg arg;
  if (dcb == nullptr) return arg;
  arg.type = LogArg::Type::kDcb;
  // Stores the contents, not the pointer: the caller may reuse its DCB after the call, and the log
  // must show the values it passed.
  arg.dcb = *dcb;
  return arg;
}

LogArg TimeoutsArg(const COMMTIMEOUTS* timeouts) {
  LogArg arg;
  if (timeouts == nullptr) return arg;
  arg.type = LogArg::Type::kTimeouts;
  // Copied for the same reason as a DCB.
  arg.timeouts = *timeouts;
  return arg;
}

}  // namespace corvane::sim
