// Opening a device: CreateFileA on "\\.\NAME", and the share-mode rule.
#include <cstring>
#include <stdexcept>

#include "platform/sim/device.h"
#include "platform/sim/harness.h"
#include "platform/sim/state.h"

namespace corvane::sim {

static constexpr char kDevicePrefix[] = "\\\\.\\";

// Lock held. A new open instance, or 0 with the code in *error. Opens
// conflict when either the open one or the new one shares nothing (share 0):
// the rule of Windows, which a serial driver makes stricter still.
static uint64_t OpenInstance(const std::string& path, DWORD access, DWORD share, DWORD flags, DWORD* error) {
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
  open->access = access;
  open->share = share;
  open->flags = flags;
  open->value = AddHandle(open);
  return open->value;
}

uint64_t OpenDevice(const std::string& name) {
  Lock lock(S().mutex);
  DWORD error = 0;
  const uint64_t value = OpenInstance(kDevicePrefix + name, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED, &error);
  if (value == 0) throw std::invalid_argument("openDevice " + name + " fails with code " + std::to_string(error));
  return value;
}

}  // namespace corvane::sim

using namespace corvane::sim;

CORVANE_SIM_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                          DWORD dwFlagsAndAttributes, HANDLE) {
  Lock lock(S().mutex);
  if (auto fault = Enter("CreateFileA", {Text(lpFileName), Num(dwDesiredAccess), Num(dwShareMode),
                                         Num(dwCreationDisposition), Num(dwFlagsAndAttributes)})) {
    SetLastError(*fault);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_FILE_NOT_FOUND;
  const uint64_t value =
      lpFileName == nullptr ? 0 : OpenInstance(lpFileName, dwDesiredAccess, dwShareMode, dwFlagsAndAttributes, &error);
  if (value == 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(value);
}
