#include "frame/system_error.h"


#include "windows/windows_api.h"

namespace {

struct KnownError {
  int32_t code;
  const char* text;
};

// The codes a serial port commonly fails with; all others print their number (frame/system_error.cc).
constexpr KnownError kKnownErrors[] = {
    {2, "File not found"},                 // ERROR_FILE_NOT_FOUND
    {5, "Access denied"},                  // ERROR_ACCESS_DENIED
    {6, "Invalid handle"},                 // ERROR_INVALID_HANDLE
    {87, "The parameter is incorrect"},    // ERROR_INVALID_PARAMETER
    {995, "Operation aborted"},            // ERROR_OPERATION_ABORTED
};

}  // namespace

const char* SystemErrorText(int32_t code) {
  for (const KnownError& known : kKnownErrors) {
    if (known.code == code) return known.text;
  }
  return nullptr;
}

int32_t LastSystemError() { return static_cast<int32_t>(GetLastError()); }
