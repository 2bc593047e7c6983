// What a device event source reports: one change seen by the system, on its
// way to JavaScript. The sources find no port themselves; JavaScript lists
// the ports again when a change says that they may differ.
#ifndef CORVANE_FRAME_EVENTS_DEVICE_CHANGE_H_
#define CORVANE_FRAME_EVENTS_DEVICE_CHANGE_H_

#include <string>

#include "frame/system_error.h"

struct DeviceChange {
  enum class Kind {
    kTty,        // Linux: a tty device added or removed (a kernel uevent)
    kFolder,     // Linux: an entry of a watched folder made, removed or renamed, or the folder gone
    kInterface,  // Windows: a COM port device interface arrived or was removed
    kOverflow,   // the system dropped changes: anything may differ
    kFailed,     // the source stopped working: failure says why
  };
  Kind kind = Kind::kOverflow;
  std::string action;  // "add" or "remove"; for a folder's own end, "gone"
  std::string name;    // the tty's name, the folder's entry, or the interface's symbolic link
  std::string folder;  // kFolder: the folder as it was given to the source
  Failure failure;     // kFailed
};

#endif  // CORVANE_FRAME_EVENTS_DEVICE_CHANGE_H_
