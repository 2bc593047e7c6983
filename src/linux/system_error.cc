#include "frame/system_error.h"

#include <cerrno>

namespace {

struct KnownError {
  int32_t code;
  const char* name;
  // Fixed words: the C library's strerror depends on the locale and the
  // library version.
  const char* text;
};

// The codes a serial device, its path or the process commonly fail with.
constexpr KnownError kKnownErrors[] = {
    {EPERM, "EPERM", "Operation not permitted"},
    {ENOENT, "ENOENT", "No such file or directory"},
    {EINTR, "EINTR", "Interrupted system call"},
    {EIO, "EIO", "Input/output error"},
    {ENXIO, "ENXIO", "No such device or address"},
    {EBADF, "EBADF", "Bad file descriptor"},
    {EAGAIN, "EAGAIN", "Resource temporarily unavailable"},
    {ENOMEM, "ENOMEM", "Cannot allocate memory"},
    {EACCES, "EACCES", "Permission denied"},
    {EFAULT, "EFAULT", "Bad address"},
    {EBUSY, "EBUSY", "Device or resource busy"},
    {ENODEV, "ENODEV", "No such device"},
    {ENOTDIR, "ENOTDIR", "Not a directory"},
    {EISDIR, "EISDIR", "Is a directory"},
    {EINVAL, "EINVAL", "Invalid argument"},
    {ENFILE, "ENFILE", "Too many open files in system"},
    {EMFILE, "EMFILE", "Too many open files"},
    {ENOTTY, "ENOTTY", "Inappropriate ioctl for device"},
    {EROFS, "EROFS", "Read-only file system"},
    {EPIPE, "EPIPE", "Broken pipe"},
    {ENAMETOOLONG, "ENAMETOOLONG", "File name too long"},
    {ENOSYS, "ENOSYS", "Function not implemented"},
    {ELOOP, "ELOOP", "Too many levels of symbolic links"},
    {ETIMEDOUT, "ETIMEDOUT", "Connection timed out"},
    {ECANCELED, "ECANCELED", "Operation canceled"},
};

const KnownError* Find(int32_t code) {
  for (const KnownError& known : kKnownErrors) {
    if (known.code == code) return &known;
  }
  return nullptr;
}

}  // namespace

const char* SystemErrorText(int32_t code) {
  const KnownError* known = Find(code);
  return known ? known->text : nullptr;
}

const char* SystemErrorName(int32_t code) {
  const KnownError* known = Find(code);
  return known ? known->name : "UNKNOWN";
}

int32_t LastSystemError() { return errno; }
