#include "linux/linux_port.h"

PortTable<LinuxPort>& Ports() {
  // Never destroyed: requests may still finish on other threads at exit.
  static auto* ports = new PortTable<LinuxPort>();
  return *ports;
}
