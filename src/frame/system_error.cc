#include "frame/system_error.h"

#include <cstdio>

void FormatSystemError(const char* label, int32_t code, ErrorText& errorText) {
  if (const char* text = SystemErrorText(code)) {
    snprintf(errorText, sizeof errorText, "%s: %s", label, text);
  } else {
    snprintf(errorText, sizeof errorText, "%s: Unknown error code %d", label, static_cast<int>(code));
  }
}
