// cfgmgr32's device interface notifications: registrations for one
// interface class each, whose callbacks a test raises (NotifyInterface),
// each on a thread of its own, as the system's thread pool calls them.
// CM_Unregister_Notification waits for the callbacks in progress, as Windows
// documents; a fault set for CM_Register_Notification is its CONFIGRET.
#include <thread>
#include <vector>

#include "sim-windows/state.h"

using namespace corvane::sim;

namespace {

HCMNOTIFICATION RegistrationHandle(uint64_t value) {
  return reinterpret_cast<HCMNOTIFICATION>(static_cast<uintptr_t>(value));
}

}  // namespace

size_t corvane::sim::NotifyInterface(const GUID& interfaceClass, bool arrival, const std::u16string& link) {
  std::vector<std::pair<uint64_t, Registration>> called;
  {
    Lock lock(S().mutex);
    for (auto& [value, registration] : S().registrations) {
      if (!SameGuid(registration.interfaceClass, interfaceClass)) continue;
      ++registration.running;
      called.emplace_back(value, registration);
    }
  }
  // The event data: the class and the symbolic link, NUL-terminated, in one
  // block whose size the callback is told.
  size_t bytes = offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink) + (link.size() + 1) * sizeof(WCHAR);
  std::vector<uint64_t> block((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* data = reinterpret_cast<CM_NOTIFY_EVENT_DATA*>(block.data());
  data->FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  data->u.DeviceInterface.ClassGuid = interfaceClass;
  WCHAR* text = data->u.DeviceInterface.SymbolicLink;
  for (size_t i = 0; i < link.size(); ++i) text[i] = static_cast<WCHAR>(link[i]);
  text[link.size()] = 0;
  CM_NOTIFY_ACTION action = arrival ? CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL : CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL;

  std::vector<std::thread> threads;
  for (const auto& [value, registration] : called) {
    threads.emplace_back([=, value = value, registration = registration] {
      registration.callback(RegistrationHandle(value), registration.context, action, data, static_cast<DWORD>(bytes));
    });
  }
  for (std::thread& thread : threads) thread.join();
  Lock lock(S().mutex);
  for (const auto& [value, registration] : called) {
    auto found = S().registrations.find(value);
    if (found != S().registrations.end()) --found->second.running;
  }
  S().changed.notify_all();
  return called.size();
}

CORVANE_SIM_API CONFIGRET WINAPI CM_Register_Notification(PCM_NOTIFY_FILTER pFilter, PVOID pContext,
                                                          PCM_NOTIFY_CALLBACK pCallback,
                                                          PHCMNOTIFICATION pNotifyContext) {
  Lock lock(S().mutex);
  // Logged by the interface class asked for.
  const std::string asked = pFilter ? GuidText(pFilter->u.DeviceInterface.ClassGuid) : std::string();
  if (auto fault = Enter("CM_Register_Notification", {pFilter ? Text(asked.c_str()) : Ptr(nullptr)})) return *fault;
  if (pFilter == nullptr || pCallback == nullptr || pNotifyContext == nullptr) return CR_INVALID_POINTER;
  if (pFilter->cbSize != sizeof(CM_NOTIFY_FILTER)) return CR_INVALID_DATA;
  if (pFilter->FilterType != CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE || pFilter->Flags != 0) {
    Unsupported("CM_Register_Notification", "for anything but one device interface class");
  }
  uint64_t value = S().nextRegistration++;
  S().registrations[value] = Registration{pFilter->u.DeviceInterface.ClassGuid, pContext, pCallback, 0};
  *pNotifyContext = RegistrationHandle(value);
  return CR_SUCCESS;
}

CORVANE_SIM_API CONFIGRET WINAPI CM_Unregister_Notification(HCMNOTIFICATION NotifyContext) {
  Lock lock(S().mutex);
  Enter("CM_Unregister_Notification", {Ptr(NotifyContext)});
  uint64_t value = reinterpret_cast<uintptr_t>(NotifyContext);
  auto found = S().registrations.find(value);
  if (found == S().registrations.end()) return CR_INVALID_POINTER;
  WaitUntil(lock, [&] {
    auto current = S().registrations.find(value);
    return current == S().registrations.end() || current->second.running == 0;
  });
  S().registrations.erase(value);
  return CR_SUCCESS;
}
