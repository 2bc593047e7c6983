#include "windows/port_record.h"

#include "frame/refused_request.h"
#include "frame/system_error.h"

PortTable<WindowsPort>& Ports() {
  // Never destroyed: request threads may still look at it while the process exits.
  static auto* ports = new PortTable<WindowsPort>();
  return *ports;
}

void PortRefusal<WindowsPort>::Queue(Napi::Env env, napi_value callback, const RequestName& name, int32_t code) {
  Failure failure;
  RecordRefusal(failure, name.label, code);
  RefuseRequest(Napi::Function(env, callback), name, failure);
}
