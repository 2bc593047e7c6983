/*
 * Pairs errno values with their symbolic names and fixed English texts, which do not vary with the
 * locale as strerror's can, and reads the current errno.
 */
#include "frame/system_error.h"

#include <cerrno>

namespace {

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

}  // namespace

// The count is worked out from the array, 25 rows here, so a new row needs no other edit. The
// table has static storage and lasts as long as the program.
KnownErrors SystemKnownErrors() { return {kKnownErrors, sizeof kKnownErrors / sizeof kKnownErrors[0]}; }

// errno is kept per thread and a later call may overwrite it: ask on the thread that failed,
// straight after the failure.
int32_t LastSystemError() { return errno; }
