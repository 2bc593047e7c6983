#include "frame/system_error.h"

#include <cerrno>
#include <cstdio>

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

void FormatSystemError(const char* label, int32_t code, ErrorText& errorText) {
  for (const KnownError& known : kKnownErrors) {
    if (known.code == code) {
      snprintf(errorText, sizeof errorText, "%s: %s", label, known.text);
      return;
    }
  }
  snprintf(errorText, sizeof errorText, "%s: Unknown error code %d", label, static_cast<int>(code));
}

int32_t LastSystemError() { return errno; }
