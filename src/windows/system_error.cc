#include "frame/system_error.h"

#include <cstdio>

#include "windows/windows_api.h"

namespace {

struct KnownError {
  int32_t code;
  const char* text;
};

// The codes a serial port commonly fails with; all others print their number.
constexpr KnownError kKnownErrors[] = {
    {2, "File not found"},                 // ERROR_FILE_NOT_FOUND
    {5, "Access denied"},                  // ERROR_ACCESS_DENIED
    {6, "Invalid handle"},                 // ERROR_INVALID_HANDLE
    {87, "The parameter is incorrect"},    // ERROR_INVALID_PARAMETER
    {995, "Operation aborted"},            // ERROR_OPERATION_ABORTED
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

int32_t LastSystemError() { return static_cast<int32_t>(GetLastError()); }
