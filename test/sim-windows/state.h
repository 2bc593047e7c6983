// The state of the simulated platform, shared by all of its threads. Every
// field of State is guarded by State::mutex. A thread that waits for a change
// waits on State::changed, which every change notifies: one condition for all
// keeps the reasoning plain, and the simulator has few threads.
#ifndef CORVANE_SIM_WINDOWS_STATE_H_
#define CORVANE_SIM_WINDOWS_STATE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim-windows/harness.h"
#include "sim-windows/windows.h"

namespace corvane::sim {

using Lock = std::unique_lock<std::mutex>;
using Clock = std::chrono::steady_clock;

// Codes and values that the module never names, so windows.h leaves them out.
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorKeyDoesNotExist = 0xE0000204;  // SetupAPI's own range
constexpr uint64_t kFirstHandle = 0x100;
constexpr uint64_t kHandleStep = 4;

enum class Kind { kDevice, kThread, kEvent, kDeviceInfoSet, kRegistryKey };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
};

struct ThreadObject : Object {
  ThreadObject() : Object(Kind::kThread) {}
  uint64_t number = 0;  // in the order CreateThread made them since the last Reset, from 1
  uint64_t heldAs = 0;  // its number among the held threads; 0: not held
  bool finished = false;
  bool closed = false;  // its handle has left the table
};

// A manual-reset event, the only kind the module makes. It hands events to
// ReadFile, whose GetOverlappedResult waits for the read itself, not for the
// event; and it waits on one with WaitForSingleObject until SetEvent.
struct EventObject : Object {
  EventObject() : Object(Kind::kEvent) {}
  bool signalled = false;
};

// A completion routine queued to the thread that issued the I/O.
struct Apc {
  LPOVERLAPPED_COMPLETION_ROUTINE routine;
  DWORD code;
  DWORD count;
  OVERLAPPED* overlapped;
  uint64_t generation;
};

using ApcQueue = std::deque<Apc>;

struct Device;
struct Io;
struct RegNode;

// One registration for the notifications of a device interface class.
struct Registration {
  GUID interfaceClass;
  PVOID context;
  PCM_NOTIFY_CALLBACK callback;
  size_t running = 0;  // its callbacks that have not yet returned
};

struct Fault {
  DWORD code;
  int64_t remaining;  // < 0: every call
  int64_t skip;       // calls that still pass before the first one fires
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;

  std::map<uint64_t, std::shared_ptr<Object>> handles;
  uint64_t nextHandle = kFirstHandle;

  std::vector<std::shared_ptr<Device>> devices;  // present devices only
  std::list<std::shared_ptr<Io>> pending;        // in issue order

  std::map<std::string, Fault> faults;
  std::map<std::string, Fault> pends;
  std::set<std::string> absent;
  std::vector<LogEntry> log;

  size_t runningThreads = 0;  // simulated threads whose procedure has not ended
  uint64_t madeThreads = 0;    // threads made since the last Reset
  uint64_t addressWakes = 0;   // WakeByAddressSingle calls, each ending the waits on addresses
  size_t liveThreads = 0;     // running, or ended with the handle still open
  size_t blockedCalls = 0;    // callers waiting inside the simulator
  bool holdThreadStarts = false;  // new simulated threads wait before their procedure
  bool holdRoutines = false;      // completion routines stay queued, alertable waits go on waiting
  uint64_t heldThreads = 0;       // threads held so far, each with its number
  uint64_t releasedThreads = 0;   // those up to this number may run
  // Bumped by Reset: completion routines queued before it never run.
  uint64_t generation = 0;

  std::shared_ptr<RegNode> registry;  // HKEY_LOCAL_MACHINE
  std::vector<ScenarioDevice> setupDevices;

  // CM_Register_Notification's registrations, by the value of their handle.
  std::map<uint64_t, Registration> registrations;
  uint64_t nextRegistration = 1;
};

// The one instance. It is never destroyed, so that threads still blocked in
// a simulated call at process exit do not wait on a dead mutex.
State& S();

// The simulated thread running the caller, or null on other threads.
const ThreadObject* CurrentThreadObject();

// The calling thread's queue of completion routines, made on first use.
std::shared_ptr<ApcQueue> CurrentApcQueue();

// A call, argument or setting that the module does not use, and so the
// simulator does not model: it names the call on standard error and aborts,
// so that no test can pass on behaviour made up here.
[[noreturn]] void Unsupported(const char* call, const std::string& what);

inline uint64_t HandleValue(const void* handle) {
  return reinterpret_cast<uintptr_t>(handle);
}
inline HANDLE HandleOf(uint64_t value) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// The functions below expect S().mutex to be held.

// Enters the object under the next free handle value and returns it.
uint64_t AddHandle(std::shared_ptr<Object> object);

template <typename T>
std::shared_ptr<T> FindHandle(const void* handle, Kind kind) {
  auto found = S().handles.find(HandleValue(handle));
  if (found == S().handles.end() || found->second->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(found->second);
}

// Removes a handle from the table, with what closing its kind of object does.
void CloseHandleLocked(uint64_t value);

// Logs the call, then consumes and returns the fault set for op, if any.
std::optional<DWORD> Enter(const char* op, std::vector<LogArg> args);
// Whether this call of op is to pend (see Pend in harness.h).
bool TakePend(const char* op);
// GetProcAddress: whether it finds op, and whether a test made op absent.
bool IsLookedUp(const std::string& op);
bool IsAbsent(const std::string& op);

// Sets the calling thread's last error and returns FALSE.
BOOL Fail(DWORD code);

LogArg Num(int64_t value);
LogArg Ptr(const void* pointer);
LogArg Text(const char* text);   // null stays null
LogArg Wide(const WCHAR* text);  // null stays null

// Waits until done() holds or the deadline passes (none: no limit), counted
// as a blocked call meanwhile; returns done().
template <typename Done>
bool WaitUntil(Lock& lock, Done done, std::optional<Clock::time_point> deadline = std::nullopt) {
  ++S().blockedCalls;
  bool result = true;
  if (deadline) {
    result = S().changed.wait_until(lock, *deadline, done);
  } else {
    S().changed.wait(lock, done);
  }
  --S().blockedCalls;
  return result;
}

// Wide text is held as UTF-16 code units (std::u16string); in a caller's
// buffer each unit takes one WCHAR, which is 4 bytes here and 2 on Windows,
// so byte sizes of wide data are units times sizeof(WCHAR).

// The units of a NUL-terminated wide text; empty for null.
std::u16string UnitsOf(const WCHAR* text);

// Windows compares object and key names without regard to case; the
// simulator folds ASCII letters only, which covers every name it holds.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The units as a WCHAR array, with the terminating NUL if asked, in bytes.
std::vector<uint8_t> WideData(const std::u16string& units, bool terminated);

// The registry tree.
struct RegNode {
  std::u16string name;
  std::vector<std::shared_ptr<RegNode>> subkeys;  // in insertion order
  std::vector<RegistryValue> values;
};

// An open registry key. Keys hold their node, so a key opened before
// LoadSetup still reads the tree it was opened in.
struct RegistryKey : Object {
  explicit RegistryKey(std::shared_ptr<RegNode> node) : Object(Kind::kRegistryKey), node(std::move(node)) {}
  std::shared_ptr<RegNode> node;
};

// Lock held. A new key handle for the node.
HKEY OpenKey(std::shared_ptr<RegNode> node);

bool SameGuid(const GUID& a, const GUID& b);
std::string GuidText(const GUID& guid);  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}

}  // namespace corvane::sim

#endif  // CORVANE_SIM_WINDOWS_STATE_H_
