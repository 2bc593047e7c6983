#include "frame/system_error.h"

#include <cerrno>

namespace {

struct KnownError {
  int32_t code;
  const char* text;
};

// The codes a serial device commonly fails with, in fixed words: the C
// library's strerror depends on the locale and the library version.
constexpr KnownError kKnownErrors[] = {
    {ENOENT, "No such file or directory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EBADF, "Bad file descriptor"},
    {EINVAL, "Invalid argument"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {ENODEV, "No such device"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ECANCELED, "Operation canceled"},
};

}  // namespace

const char* SystemErrorText(int32_t code) {
  for (const KnownError& known : kKnownErrors) {
    if (known.code == code) return known.text;
  }
  return nullptr;
}

int32_t LastSystemError() { return errno; }
