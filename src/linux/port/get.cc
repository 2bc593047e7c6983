// get(fd, callback): reads CTS, DSR, DCD and RI, and the driver's low-latency flag.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "frame/entry_points.h"
#include "frame/result_batons.h"
#include "linux/linux_port.h"

namespace {

const RequestName kGet = {"corvane:GetBaton", "Getting control settings on port (TIOCMGET)"};

class GetBaton : public ModemStatusBaton<LinuxPort> {
 public:
  GetBaton(const Napi::Function& callback, std::shared_ptr<LinuxPort> port)
      : ModemStatusBaton(callback, kGet, std::move(port)) {}

  void Execute() override {
    WithOpenPort([this](int fd) {
      int lines = 0;
      if (ioctl(fd, TIOCMGET, &lines) != 0) return RecordFailure(errno);
      status.cts = (lines & TIOCM_CTS) != 0;
      status.dsr = (lines & TIOCM_DSR) != 0;
      status.dcd = (lines & TIOCM_CAR) != 0;
      status.ri = (lines & TIOCM_RNG) != 0;
      // A driver without serial_struct has no such flag: false.
      struct serial_struct serial = {};
      status.lowLatency = ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0;
    });
  }
};

}  // namespace

Napi::Value corvane::Get(const Napi::CallbackInfo& info) {
  return QueuePortBaton<GetBaton>(info, Ports(), kGet);
}
