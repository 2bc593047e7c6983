#include "frame/system_error.h"

#include "windows/windows_api.h"

namespace {

// The codes a serial port commonly fails with. An unplugged device is EIO,
// as on Linux: 21 is what Wine answers on a port whose device has gone (and
// 109 a read there, which the read itself names EIO: transfer/read.cc).
constexpr KnownError kKnownErrors[] = {
    {1, "ERROR_INVALID_FUNCTION", nullptr},
    {2, "ENOENT", "File not found"},  // ERROR_FILE_NOT_FOUND
    {3, "ENOENT", nullptr},           // ERROR_PATH_NOT_FOUND
    {4, "EMFILE", nullptr},           // ERROR_TOO_MANY_OPEN_FILES
    {5, "EACCES", "Access denied"},   // ERROR_ACCESS_DENIED: also a port open elsewhere
    {6, "EBADF", "Invalid handle"},   // ERROR_INVALID_HANDLE
    {8, "ENOMEM", nullptr},           // ERROR_NOT_ENOUGH_MEMORY
    {14, "ENOMEM", nullptr},          // ERROR_OUTOFMEMORY
    {21, "EIO", nullptr},             // ERROR_NOT_READY
    {22, "ERROR_BAD_COMMAND", nullptr},
    {31, "EIO", nullptr},             // ERROR_GEN_FAILURE: a USB adapter pulled out
    {32, "EBUSY", nullptr},           // ERROR_SHARING_VIOLATION
    {50, "ERROR_NOT_SUPPORTED", nullptr},
    {87, "EINVAL", "The parameter is incorrect"},  // ERROR_INVALID_PARAMETER
    {109, "EPIPE", nullptr},          // ERROR_BROKEN_PIPE
    {121, "ETIMEDOUT", nullptr},      // ERROR_SEM_TIMEOUT
    {170, "EBUSY", nullptr},          // ERROR_BUSY
    {676, "ERROR_HANDLES_CLOSED", nullptr},
    {995, "ECANCELED", "Operation aborted"},  // ERROR_OPERATION_ABORTED
    {1117, "EIO", nullptr},           // ERROR_IO_DEVICE
    {1167, "EIO", nullptr},           // ERROR_DEVICE_NOT_CONNECTED
    {1460, "ETIMEDOUT", nullptr},     // ERROR_TIMEOUT
    {1617, "EIO", nullptr},           // ERROR_DEVICE_REMOVED
    {1784, "EFAULT", nullptr},        // ERROR_INVALID_USER_BUFFER
    // The line errors of a read (transfer/line_errors.h): each CE_ flag with bit 29.
    {0x20000001, "CE_RXOVER", "Input buffer overflow"},
    {0x20000002, "CE_OVERRUN", "Character buffer overrun"},
    {0x20000004, "CE_RXPARITY", "Parity error"},
    {0x20000008, "CE_FRAME", "Framing error"},
    {0x20000010, "CE_BREAK", "Break received"},
};

}  // namespace

KnownErrors SystemKnownErrors() { return {kKnownErrors, sizeof kKnownErrors / sizeof kKnownErrors[0]}; }

int32_t LastSystemError() { return static_cast<int32_t>(GetLastError()); }
