// Windows' device events: the notifications of the COM port device
// interface class (GUID_DEVINTERFACE_COMPORT) through CM_Register_Notification
// (Windows 8 and later), looked up by name, since a system without it (or
// Wine, which has none) then gets no events and watches by polling. The
// system calls back on a thread of its own pool: no thread or loop of the
// module's waits.
#include "frame/events/device_source.h"

#include <cstdio>
#include <memory>

#include "windows/windows_api.h"

namespace {

// GUID_DEVINTERFACE_COMPORT: the interface that serial port drivers (serial,
// usbser, the FTDI and CH340 drivers and virtual port drivers) enable.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

using RegisterFunction = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterFunction = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

FARPROC Cfgmgr32Function(const char* name) {
  // cfgmgr32 stays loaded for the process once loaded: the reference is not
  // released.
  HMODULE cfgmgr32 = LoadLibraryA("cfgmgr32.dll");
  return cfgmgr32 ? GetProcAddress(cfgmgr32, name) : nullptr;
}

// The code of every failure to watch: the system has no such events here.
constexpr DWORD kNotSupported = 50;  // ERROR_NOT_SUPPORTED

class WindowsDeviceSource : public DeviceSource {
 public:
  explicit WindowsDeviceSource(EventSink& sink) : sink_(sink) {}

  ~WindowsDeviceSource() override { Stop(); }

  bool Start(Failure& failure) {
    auto registerNotification = reinterpret_cast<RegisterFunction>(Cfgmgr32Function("CM_Register_Notification"));
    unregister_ = reinterpret_cast<UnregisterFunction>(Cfgmgr32Function("CM_Unregister_Notification"));
    if (!registerNotification || !unregister_) {
      RecordFailureText(failure, "Watching devices (CM_Register_Notification)",
                        "the system has no device interface notifications", kNotSupported, "CM_Register_Notification");
      return false;
    }
    CM_NOTIFY_FILTER filter = {};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = kComPortInterface;
    CONFIGRET result = registerNotification(&filter, this, OnNotification, &handle_);
    if (result != CR_SUCCESS) {
      char text[64];
      snprintf(text, sizeof text, "configuration manager error %lu", static_cast<unsigned long>(result));
      RecordFailureText(failure, "Watching devices (CM_Register_Notification)", text, kNotSupported,
                        "CM_Register_Notification");
      handle_ = nullptr;
      return false;
    }
    return true;
  }

  bool WatchesFolders() const override { return false; }

  bool WatchFolder(const std::string&, Failure& failure) override {
    RecordFailureText(failure, "Watching a folder", "Windows ports are no files", kNotSupported);
    return false;
  }

  void UnwatchFolder(const std::string&) override {}

  // Waits for a callback in progress, as CM_Unregister_Notification does;
  // the sink is closed first, so such a callback does not wait for the loop.
  void Stop() override {
    if (!handle_) return;
    unregister_(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD CALLBACK OnNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA,
                                       DWORD) {
    auto* source = static_cast<WindowsDeviceSource*>(context);
    if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL && action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL) {
      return ERROR_SUCCESS;
    }
    auto change = std::make_unique<DeviceChange>();
    change->kind = DeviceChange::Kind::kInterface;
    change->action = action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ? "add" : "remove";
    source->sink_.Deliver(std::move(change));
    return ERROR_SUCCESS;
  }

  EventSink& sink_;
  UnregisterFunction unregister_ = nullptr;
  HCMNOTIFICATION handle_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceSource> StartDeviceSource(EventSink& sink, Failure& failure) {
  auto source = std::make_unique<WindowsDeviceSource>(sink);
  if (!source->Start(failure)) return nullptr;
  return source;
}
