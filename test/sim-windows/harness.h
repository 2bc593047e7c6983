// The simulator's own C++ interface, for its tests and the control add-on:
// it builds the simulated machine (devices, setup database, registry),
// injects faults and reads back what the module did. Every function locks the
// simulator's state, so it may be called while simulated threads run; none
// calls back into JavaScript. Misuse (an unknown device or operation, a reset
// while threads run) throws std::invalid_argument or std::logic_error.
#ifndef CORVANE_SIM_WINDOWS_HARNESS_H_
#define CORVANE_SIM_WINDOWS_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim-windows/windows.h"

#define CORVANE_SIM_HARNESS __attribute__((visibility("default")))

namespace corvane::sim {

// The device removal code when a test names none: what Windows reports for a
// USB serial adapter that has been unplugged.
constexpr DWORD kDefaultRemovalCode = ERROR_ACCESS_DENIED;
// A write limit that never cuts a write short.
constexpr DWORD kNoWriteLimit = MAXDWORD;

// What a test may change on a device; fields left empty stay as they are.
struct DeviceSettings {
  std::optional<DCB> dcb;
  std::optional<DWORD> mask, modemStatus;
  std::optional<DWORD> writeLimit;  // bytes per write completion
  std::optional<bool> hold;         // writes pend and FlushFileBuffers blocks while held
  std::optional<DWORD> lineErrors;  // CE_ flags that the next ClearCommError reports, with those held
  // Nonzero: an input purge ends the reads pending on the device with this
  // code, as Wine's driver does with 109 (Windows leaves them pending).
  std::optional<DWORD> purgeReadCode;
};

struct Lines {
  bool rts, dtr, brk;
};

struct DeviceView {
  DCB dcb;
  COMMTIMEOUTS timeouts;
  Lines lines;
  DWORD mask, modemStatus;
  size_t inputLength;
  size_t pending;  // reads, writes and blocked FlushFileBuffers calls
};

struct Counts {
  size_t handles;  // every entry of the handle table
  size_t devices;  // open device handles
  size_t threads;  // threads still running or whose handle is not closed
  size_t events;
  size_t keys;  // open registry keys (HKEY_LOCAL_MACHINE is not counted)
  size_t sets;  // open device information sets
  size_t registrations;  // CM_Register_Notification's, not yet unregistered
};

// One entry of the call log: the operation and the arguments a test asserts
// on. GetLastError and SetLastError are left out.
struct LogArg {
  enum class Type { kNull, kNumber, kText, kWide, kDcb, kTimeouts };
  Type type = Type::kNull;
  // Numbers, handles and addresses; a handle is its value read as a signed
  // 64-bit integer, so the sign-extended fd -2 logs as -2.
  int64_t number = 0;
  std::string text;
  std::u16string wide;
  DCB dcb = {};
  COMMTIMEOUTS timeouts = {};
};

struct LogEntry {
  std::string op;
  std::vector<LogArg> args;
  // The simulated thread that made the call, by its number (1 for the first
  // that CreateThread made since the last Reset); 0 for any other thread.
  uint64_t thread = 0;
};

// A registry value or device property. Text is held as UTF-16 units and
// stored as WCHARs, with the terminating NUL unless `terminated` is false.
struct RegistryValue {
  std::u16string name;
  std::u16string text;
  bool terminated = true;
};

// The device-setup database and the registry, in the form of the port
// scenarios of the tests (see test/fixtures/ports/index.js).
struct ScenarioDevice {
  std::u16string instanceId;
  GUID classGuid;  // default: the Ports class
  bool present = true;
  std::map<DWORD, RegistryValue> properties;  // by SPDRP_ code
  std::optional<GUID> containerId;
  std::optional<std::vector<RegistryValue>> hardwareKey;  // none: the device has no DIREG_DEV key
  ScenarioDevice();
};

struct ScenarioKey {
  std::u16string path;  // below HKEY_LOCAL_MACHINE, parts joined by '\'
  std::vector<RegistryValue> values;
};

struct Scenario {
  std::vector<ScenarioDevice> devices;  // in walk order
  std::vector<ScenarioKey> keys;        // created in this order
};

CORVANE_SIM_HARNESS extern const GUID kPortsClassGuid;
CORVANE_SIM_HARNESS DCB DefaultDcb();
// Takes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case.
CORVANE_SIM_HARNESS bool ParseGuid(const std::string& text, GUID* guid);

// Back to an empty machine. Throws std::logic_error while a simulated thread
// runs or a call blocks inside the simulator.
CORVANE_SIM_HARNESS void Reset();
// The next handle is exactly that value; handles then go on in steps of 4.
CORVANE_SIM_HARNESS void SetNextHandle(uint64_t value);
// While held, threads made by CreateThread wait before running their
// procedure: a request that has been started but has done nothing yet.
// Ending the hold releases the threads held so far, unless releaseHeld is
// false: then only the threads made from now on run at once, and the held
// ones wait for the next end of a hold that releases them.
CORVANE_SIM_HARNESS void HoldThreadStarts(bool hold, bool releaseHeld = true);
// true: the completion routines of I/O that ends stay queued to their threads,
// whose alertable waits go on waiting; false: they run.
CORVANE_SIM_HARNESS void HoldRoutines(bool hold);
CORVANE_SIM_HARNESS Counts GetCounts();

CORVANE_SIM_HARNESS void AddDevice(const std::string& name, const DeviceSettings& settings = {});
CORVANE_SIM_HARNESS void Configure(const std::string& name, const DeviceSettings& settings);
CORVANE_SIM_HARNESS DeviceView Inspect(const std::string& name);
// Unplugs the device: its pending I/O completes with code, later calls on its
// open handles fail with code, CloseHandle still succeeds, and the name no
// longer opens.
CORVANE_SIM_HARNESS void RemoveDevice(const std::string& name, DWORD code = kDefaultRemovalCode);
// A null-modem pair: what one sends arrives in the other's input.
CORVANE_SIM_HARNESS void Connect(const std::string& a, const std::string& b);
// A handle as the module's CreateFileA would give (share mode 3); the share
// rule applies. Not logged.
CORVANE_SIM_HARNESS uint64_t OpenDevice(const std::string& name);
CORVANE_SIM_HARNESS void Feed(const std::string& name, const std::vector<uint8_t>& bytes);
CORVANE_SIM_HARNESS std::vector<uint8_t> Output(const std::string& name);  // every byte sent

// The next `times` calls of op fail with code (times < 0: every call), once
// `skip` calls have passed; times 0 removes the fault.
CORVANE_SIM_HARNESS void InjectFault(const std::string& op, DWORD code, int64_t times = 1, int64_t skip = 0);
// The next `times` calls of op, once `skip` have passed, start their I/O for
// real and answer ERROR_IO_PENDING even when it ends at once, so that the
// caller takes the outcome from GetOverlappedResult. Only ReadFile reports a
// started I/O that way; any other op throws.
CORVANE_SIM_HARNESS void Pend(const std::string& op, int64_t times = 1, int64_t skip = 0);
// GetProcAddress finds no function of that name while absent.
CORVANE_SIM_HARNESS void SetAbsent(const std::string& op, bool absent);
CORVANE_SIM_HARNESS void ClearFaults();
CORVANE_SIM_HARNESS std::vector<LogEntry> Calls();
CORVANE_SIM_HARNESS void ClearCalls();

// Replaces the device-setup database and the registry.
CORVANE_SIM_HARNESS void LoadSetup(const Scenario& scenario);

// The system's notice that a device interface of the class arrived or was
// removed: every registration for the class gets its callback, each on a
// thread of its own, as the system's thread pool calls them; returns once
// they have returned, with their number. Call it from no callback.
CORVANE_SIM_HARNESS size_t NotifyInterface(const GUID& interfaceClass, bool arrival, const std::u16string& link);

}  // namespace corvane::sim

#endif  // CORVANE_SIM_WINDOWS_HARNESS_H_
