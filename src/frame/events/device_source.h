// A system's source of device events, which the frame starts for
// watchDevices and stops at close, at the object's collection or at the
// environment's teardown. Each system has its own (src/linux/events,
// src/windows/events).
#ifndef CORVANE_FRAME_EVENTS_DEVICE_SOURCE_H_
#define CORVANE_FRAME_EVENTS_DEVICE_SOURCE_H_

#include <memory>
#include <string>

#include "frame/events/event_sink.h"
#include "frame/system_error.h"

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;

  // Whether WatchFolder can watch anything: the system's ports are files.
  virtual bool WatchesFolders() const = 0;
  // Loop thread: also reports the entries of this folder made, removed or
  // renamed, and the folder's own removal. False, with the failure recorded,
  // where the folder cannot be watched (or the system has no such watch).
  virtual bool WatchFolder(const std::string& folder, Failure& failure) = 0;
  virtual void UnwatchFolder(const std::string& folder) = 0;

  // Loop thread: no change is delivered once it returns.
  virtual void Stop() = 0;
};

// Starts the system's source, delivering to sink; null, with the failure
// recorded, where the system gives no device events.
std::unique_ptr<DeviceSource> StartDeviceSource(EventSink& sink, Failure& failure);

#endif  // CORVANE_FRAME_EVENTS_DEVICE_SOURCE_H_
