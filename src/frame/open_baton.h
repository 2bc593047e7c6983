// The request of open on every system: the path and line options it was
// called with, and the fd it calls back with. Each system derives its own
// (open.cc in its folder) and gives its Execute, which opens the device,
// writes its settings and puts the port in the table under fd, or records
// the failure.
#ifndef CORVANE_FRAME_OPEN_BATON_H_
#define CORVANE_FRAME_OPEN_BATON_H_

#include <napi.h>

#include <cstdint>
#include <string>

#include "frame/baton.h"
#include "frame/line_options.h"

class OpenBaton : public Baton {
 protected:
  // The failure's path is the one open was called with.
  OpenBaton(const Napi::Function& callback, std::string path, const LineOptions& options);

  // Loop thread: (null, fd).
  void OnOK() override;

  const std::string path;
  const LineOptions options;
  int32_t result = 0;  // the fd, once the port is in the table
};

#endif  // CORVANE_FRAME_OPEN_BATON_H_
