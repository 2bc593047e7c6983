// The simulator's own C++ interface, for the control add-on: it builds the
// simulated machine (devices, setup database, registry), injects faults and
// reads back what the module did. Every function locks the simulator's state,
// so it may be called while simulated threads run; none calls back into
// JavaScript. Misuse (an unknown device name, a reset while threads run)
// throws std::invalid_argument or std::logic_error.
#ifndef CORVANE_PLATFORM_SIM_HARNESS_H_
#define CORVANE_PLATFORM_SIM_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/call_log.h"
#include "platform/sim/windows.h"

#define CORVANE_SIM_HARNESS __attribute__((visibility("default")))

namespace corvane::sim {

// The device removal code when a test names none: what Windows reports for a
// USB serial adapter that has been unplugged.
constexpr DWORD kDefaultRemovalCode = ERROR_ACCESS_DENIED;

struct DeviceConfig {
  std::optional<DCB> dcb;  // default: DefaultDcb()
  COMMTIMEOUTS timeouts = {};
  DWORD modemStatus = 0;
  DWORD mask = 0;
  std::optional<DWORD> writeLimit;  // bytes per write completion; none = all
};

struct Lines {
  bool rts, dtr, brk;
};

struct Counts {
  size_t handles;  // every entry of the handle table
  size_t devices;  // open device handles
  size_t threads;  // threads still running or whose handle is not closed
  size_t events;
  size_t keys;  // open registry keys (HKEY_LOCAL_MACHINE is not counted)
  size_t sets;  // open device information sets
};

// A registry value or device property: its type and its raw data. Wide text
// is a WCHAR array (see text.h, WideData).
struct RegistryValue {
  std::u16string name;
  DWORD type = REG_SZ;
  std::vector<uint8_t> data;
};

struct FixtureKey {
  std::u16string path;  // below HKEY_LOCAL_MACHINE, parts joined by '\'
  std::vector<RegistryValue> values;
};

struct FixtureDevice {
  std::u16string instanceId;
  GUID classGuid;  // default: the Ports class
  bool present = true;
  std::map<DWORD, RegistryValue> properties;  // by SPDRP_ code
  std::optional<GUID> containerId;
  std::optional<std::vector<RegistryValue>> hardwareKey;  // DIREG_DEV key
  FixtureDevice();
};

struct SetupFixture {
  std::vector<FixtureDevice> devices;  // in walk order
  std::vector<FixtureKey> keys;        // created in this order
};

CORVANE_SIM_HARNESS extern const GUID kPortsClassGuid;
CORVANE_SIM_HARNESS DCB DefaultDcb();
CORVANE_SIM_HARNESS bool ParseGuid(const std::string& text, GUID* guid);

// Back to an empty machine. Throws std::logic_error while a simulated thread
// runs or a call blocks inside the simulator.
CORVANE_SIM_HARNESS void Reset();
CORVANE_SIM_HARNESS void SetNextHandle(uint64_t value);
// While held, threads made by CreateThread wait before running their
// procedure: a transfer that has been started but has done nothing yet.
CORVANE_SIM_HARNESS void HoldThreadStarts(bool hold);
CORVANE_SIM_HARNESS Counts GetCounts();

CORVANE_SIM_HARNESS void AddDevice(const std::string& name, const DeviceConfig& config);
// Unplugs the device: its pending I/O completes with code, later calls on its
// open handles fail with code, CloseHandle still succeeds, and the name no
// longer opens.
CORVANE_SIM_HARNESS void RemoveDevice(const std::string& name, DWORD code);
CORVANE_SIM_HARNESS void Connect(const std::string& a, const std::string& b);
// A handle as a successful CreateFileA for read and write, share mode 3,
// overlapped, would give; the share rule applies. Not logged.
CORVANE_SIM_HARNESS uint64_t OpenDevice(const std::string& name);
// CloseHandle without the log or the fault switch; false for an unknown handle.
CORVANE_SIM_HARNESS bool CloseQuietly(uint64_t handle);

CORVANE_SIM_HARNESS void Feed(const std::string& name, const std::vector<uint8_t>& bytes);
CORVANE_SIM_HARNESS std::vector<uint8_t> Output(const std::string& name);
CORVANE_SIM_HARNESS size_t InputLength(const std::string& name);
CORVANE_SIM_HARNESS void HoldOutput(const std::string& name, bool hold);
CORVANE_SIM_HARNESS void SetWriteLimit(const std::string& name, std::optional<DWORD> limit);
CORVANE_SIM_HARNESS DCB GetDcb(const std::string& name);
CORVANE_SIM_HARNESS void SetDcb(const std::string& name, const DCB& dcb);
CORVANE_SIM_HARNESS COMMTIMEOUTS GetTimeouts(const std::string& name);
CORVANE_SIM_HARNESS void SetTimeouts(const std::string& name, const COMMTIMEOUTS& timeouts);
CORVANE_SIM_HARNESS Lines GetLines(const std::string& name);
CORVANE_SIM_HARNESS DWORD GetMask(const std::string& name);
CORVANE_SIM_HARNESS void SetMask(const std::string& name, DWORD mask);
CORVANE_SIM_HARNESS DWORD GetModemStatus(const std::string& name);
CORVANE_SIM_HARNESS void SetModemStatus(const std::string& name, DWORD bits);
// I/O operations (reads, writes, blocked FlushFileBuffers) pending on it.
CORVANE_SIM_HARNESS size_t PendingOn(const std::string& name);

// The next `times` calls of op fail with code (times < 0: every call).
// times 0 removes the fault. Throws for a name the simulator does not know.
CORVANE_SIM_HARNESS void InjectFault(const std::string& op, DWORD code, int64_t times, int64_t skip);
// GetProcAddress finds no function of that name while absent.
CORVANE_SIM_HARNESS void SetAbsent(const std::string& op, bool absent);
CORVANE_SIM_HARNESS void ClearFaults();
CORVANE_SIM_HARNESS std::vector<LogEntry> Calls();
CORVANE_SIM_HARNESS void ClearCalls();

// Replaces the device-setup database and the registry.
CORVANE_SIM_HARNESS void LoadSetup(const SetupFixture& fixture);

}  // namespace corvane::sim

#endif  // CORVANE_PLATFORM_SIM_HARNESS_H_
