#include "windows/port_record.h"

PortTable<WindowsPort>& Ports() {
  // Never destroyed: request threads may still look at it while the process exits.
  static auto* ports = new PortTable<WindowsPort>();
  return *ports;
}

