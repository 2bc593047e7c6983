// The machine as a whole: the one state, the handle table, the per-thread
// last error, counts and reset. Handle values may be chosen by a test
// (SetNextHandle); the table matches full 64-bit values, so
// 0xFFFFFFFF80000004 and 0x180000004 differ.
#include <stdexcept>

#include "sim-windows/device.h"
#include "sim-windows/state.h"

namespace corvane::sim {

State& S() {
  static State* state = [] {
    auto* fresh = new State();
    fresh->registry = std::make_shared<RegNode>();
    return fresh;
  }();
  return *state;
}

static bool Reserved(uint64_t value) {
  return value == 0 || value == ~uint64_t{0} || value == HandleValue(HKEY_LOCAL_MACHINE);
}

uint64_t AddHandle(std::shared_ptr<Object> object) {
  State& s = S();
  while (Reserved(s.nextHandle) || s.handles.count(s.nextHandle) != 0) s.nextHandle += kHandleStep;
  const uint64_t value = s.nextHandle;
  s.nextHandle += kHandleStep;
  s.handles.emplace(value, std::move(object));
  return value;
}

void CloseHandleLocked(uint64_t value) {
  State& s = S();
  auto found = s.handles.find(value);
  if (found == s.handles.end()) return;
  std::shared_ptr<Object> object = found->second;
  s.handles.erase(found);
  if (object->kind == Kind::kDevice) {
    // As on Windows, closing a handle ends the I/O still pending on it.
    FinishPending([value](const Io& io) { return io.handle == value; }, ERROR_OPERATION_ABORTED);
  } else if (object->kind == Kind::kThread) {
    auto thread = std::static_pointer_cast<ThreadObject>(object);
    thread->closed = true;
    if (thread->finished) --s.liveThreads;
  }
  s.changed.notify_all();
}

static thread_local DWORD t_lastError = 0;

BOOL Fail(DWORD code) {
  t_lastError = code;
  return FALSE;
}

void SetNextHandle(uint64_t value) {
  Lock lock(S().mutex);
  if (Reserved(value)) throw std::invalid_argument("setNextHandle: that value is no handle");
  S().nextHandle = value;
}

Counts GetCounts() {
  Lock lock(S().mutex);
  Counts counts = {S().handles.size(), 0, S().liveThreads, 0, 0, 0, S().registrations.size()};
  for (const auto& [value, object] : S().handles) {
    switch (object->kind) {
      case Kind::kDevice: ++counts.devices; break;
      case Kind::kEvent: ++counts.events; break;
      case Kind::kRegistryKey: ++counts.keys; break;
      case Kind::kDeviceInfoSet: ++counts.sets; break;
      case Kind::kThread: break;
    }
  }
  return counts;
}

void Reset() {
  Lock lock(S().mutex);
  State& s = S();
  // Threads still inside the simulator would find their objects gone.
  if (s.runningThreads != 0 || s.blockedCalls != 0) {
    throw std::logic_error("reset: " + std::to_string(s.runningThreads) + " simulated thread(s) still run and " +
                           std::to_string(s.blockedCalls) + " call(s) still block");
  }
  s.handles.clear();
  s.nextHandle = kFirstHandle;
  s.devices.clear();
  s.pending.clear();
  s.faults.clear();
  s.pends.clear();
  s.absent.clear();
  s.log.clear();
  s.holdThreadStarts = false;
  s.holdRoutines = false;
  s.releasedThreads = s.heldThreads;
  s.liveThreads = 0;
  s.madeThreads = 0;
  ++s.generation;
  s.registry = std::make_shared<RegNode>();
  s.setupDevices.clear();
  s.registrations.clear();
  s.changed.notify_all();
}

}  // namespace corvane::sim

using namespace corvane::sim;

CORVANE_SIM_API DWORD WINAPI GetLastError(void) {
  return t_lastError;
}

CORVANE_SIM_API void WINAPI SetLastError(DWORD dwErrCode) {
  t_lastError = dwErrCode;
}

// Device info sets and registry keys have their own close functions, as on
// Windows; CloseHandle takes kernel objects only.
CORVANE_SIM_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CloseHandle", {Ptr(hObject)})) return Fail(*fault);
  auto found = S().handles.find(HandleValue(hObject));
  if (found == S().handles.end()) return Fail(ERROR_INVALID_HANDLE);
  const Kind kind = found->second->kind;
  if (kind == Kind::kDeviceInfoSet || kind == Kind::kRegistryKey) return Fail(ERROR_INVALID_HANDLE);
  CloseHandleLocked(found->first);
  return TRUE;
}
