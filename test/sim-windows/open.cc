// Opening a device: CreateFileA on "\\.\NAME", and the share-mode rule.
#include <cstring>
#include <stdexcept>

#include "sim-windows/device.h"

namespace corvane::sim {

static constexpr char kDevicePrefix[] = "\\\\.\\";
static constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Lock held. A new open instance, or 0 with the code in *error. Opens
// conflict when either the open one or the new one shares nothing (share 0):
// the rule of Windows, which a serial driver makes stricter still.
static uint64_t OpenInstance(const std::string& path, DWORD share, DWORD* error) {
  const size_t prefix = std::strlen(kDevicePrefix);
  auto device = path.compare(0, prefix, kDevicePrefix) == 0 ? FindDevice(path.substr(prefix)) : nullptr;
  if (!device) {
    *error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  for (const auto& [value, object] : S().handles) {
    if (object->kind != Kind::kDevice) continue;
    const auto& open = static_cast<const DeviceHandle&>(*object);
    if (open.device == device && (open.share == 0 || share == 0)) {
      *error = ERROR_ACCESS_DENIED;
      return 0;
    }
  }
  auto open = std::make_shared<DeviceHandle>();
  open->device = device;
  open->share = share;
  open->value = AddHandle(open);
  return open->value;
}

uint64_t OpenDevice(const std::string& name) {
  Lock lock(S().mutex);
  DWORD error = 0;
  const uint64_t value = OpenInstance(kDevicePrefix + name, kShareAll, &error);
  if (value == 0) throw std::invalid_argument("openDevice " + name + " fails with code " + std::to_string(error));
  return value;
}

}  // namespace corvane::sim

using namespace corvane::sim;

// Only the module's open: read and write, an existing device, overlapped I/O.
CORVANE_SIM_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                          DWORD dwFlagsAndAttributes, HANDLE) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CreateFileA", {Text(lpFileName), Num(dwDesiredAccess), Num(dwShareMode),
                                         Num(dwCreationDisposition), Num(dwFlagsAndAttributes)})) {
    Fail(*fault);
    return INVALID_HANDLE_VALUE;
  }
  if (dwDesiredAccess != (GENERIC_READ | GENERIC_WRITE) || (dwShareMode != 0 && dwShareMode != kShareAll) ||
      dwCreationDisposition != OPEN_EXISTING || dwFlagsAndAttributes != FILE_FLAG_OVERLAPPED) {
    Unsupported("CreateFileA", "other than for overlapped reading and writing of an existing device");
  }
  DWORD error = 0;
  const uint64_t value = OpenInstance(lpFileName, dwShareMode, &error);
  if (value == 0) {
    Fail(error);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(value);
}
