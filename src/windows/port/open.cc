// open(path, options, callback): opens a port for overlapped I/O, writes its
// line settings and calls back with its fd.
#include "frame/call_arguments.h"
#include "frame/entry_points.h"
#include "frame/open_baton.h"
#include "windows/windows_api.h"
#include "windows/port/device_settings.h"
#include "windows/port_record.h"

namespace {

class WindowsOpenBaton : public OpenBaton {
 public:
  WindowsOpenBaton(const Napi::Function& callback, std::string path, const LineOptions& options)
      : OpenBaton(callback, std::move(path), options) {}

  void Execute() override {
    char deviceName[kDeviceNameSize];
    if (!MakeDeviceName(path, deviceName)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return RecordOpenFailure();
    }
    DWORD shareMode = options.lock ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return RecordOpenFailure();

    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(handle, &dcb)) return FailAndClose(handle, "Open (GetCommState)");
    // What arrived before the call is stale; what a device sends once
    // SetCommState has raised DTR (an answer to the rise) is not.
    PurgeComm(handle, PURGE_RXCLEAR);
    PurgeComm(handle, PURGE_TXCLEAR);
    ApplyLineOptions(options, dcb);
    if (!SetCommState(handle, &dcb)) return FailAndClose(handle, "Open (SetCommState)");

    // No time-out of any kind: a read waits for its first byte, a write for its last.
    COMMTIMEOUTS timeouts = {};
    if (!SetCommTimeouts(handle, &timeouts)) return FailAndClose(handle, "Open (SetCommTimeouts)");

    result = FdFromHandle(handle);
    // Findable before the callback, so that the fd works as soon as the caller has it.
    Ports().Add(result, std::make_shared<WindowsPort>(handle));
  }

 private:
  void RecordOpenFailure() {
    RecordFailure(OpenFailureLabel(path, kMaxLabelLength).c_str(), LastSystemError(), "CreateFile");
  }

  // The label of a failed open is cut where a fixed buffer of 100 bytes would end.
  static constexpr size_t kMaxLabelLength = 99;

  void FailAndClose(HANDLE handle, const char* label) {
    RecordFailure(label, LastSystemError());
    CloseHandle(handle);
  }
};

}  // namespace

Napi::Value corvane::Open(const Napi::CallbackInfo& info) {
  OpenArguments arguments;
  if (!ReadOpenArguments(info, arguments)) return info.Env().Null();
  (new WindowsOpenBaton(arguments.callback, std::move(arguments.path), arguments.options))->Queue();
  return info.Env().Undefined();
}
