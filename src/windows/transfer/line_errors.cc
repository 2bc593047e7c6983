#include "windows/transfer/line_errors.h"

namespace {

// By weight: a break also shows as a framing error, and bytes lost to an
// overrun make the parity of what is left say little.
constexpr DWORD kByWeight[] = {CE_BREAK, CE_FRAME, CE_OVERRUN, CE_RXOVER, CE_RXPARITY};

}  // namespace

int32_t LineErrorCode(DWORD errors) {
  for (DWORD flag : kByWeight) {
    if ((errors & flag) != 0) return kLineErrorBit | static_cast<int32_t>(flag);
  }
  return 0;
}
