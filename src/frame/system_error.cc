/*
 * Fills in a Failure: its message, its code and the name of the call that failed. Codes are looked
 * up in the system's table and then in the line error rows below, and a code without a text gets a
 * numbered message. The three Record functions differ in where the text comes from and in whether
 * the call may be read from the label.
 */
#include "frame/system_error.h"

#include <cstdio>
#include <cstring>

#include "frame/line_error_codes.h"

namespace {

// The name in brackets that ends a label, as in "Open (SetCommState)".
void CallOfLabel(const char* label, char (&syscall)[32]) {
  // Every early return below leaves the name empty.
  syscall[0] = '\0';
  size_t length = strlen(label);
  if (length < 3 || label[length - 1] != ')') return;
  const char* open = strrchr(label, '(');
  if (!open) return;
  // For "Open (SetCommState)" the length is 19 and the bracket is at index 5, so the name has 19 -
  // 1 - 6 = 12 characters.
  size_t nameLength = static_cast<size_t>(label + length - 1 - (open + 1));
  // A name of up to 31 characters fits with its zero byte; a longer one is left out, not cut,
  // whereas SetCall cuts a syscall it is given.
  if (nameLength == 0 || nameLength >= sizeof syscall) return;
  memcpy(syscall, open + 1, nameLength);
  syscall[nameLength] = '\0';
}

void SetCall(Failure& failure, const char* label, const char* syscall) {
  if (syscall) {
    snprintf(failure.syscall, sizeof failure.syscall, "%s", syscall);
  } else {
    CallOfLabel(label, failure.syscall);
  }
}

constexpr KnownError kLineErrorRows[] = {
    {kInputOverflow, "CE_RXOVER", "Input buffer overflow"},
    {kOverrun, "CE_OVERRUN", "Character buffer overrun"},
    {kParityError, "CE_RXPARITY", "Parity error"},
    {kFramingError, "CE_FRAME", "Framing error"},
    {kBreakReceived, "CE_BREAK", "Break received"},
};

const KnownError* FindIn(KnownErrors table, int32_t code) {
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].code == code) return &table.rows[i];
  }
  return nullptr;
}

const KnownError* FindKnownError(int32_t code) {
  // The system's row wins when both tables have the code. A row whose text is null also ends the
  // search, so such a code keeps its name but gets the numbered message.
  const KnownError* known = FindIn(SystemKnownErrors(), code);
  return known ? known : FindIn(LineErrorCodes(), code);
}

}  // namespace

KnownErrors LineErrorCodes() { return {kLineErrorRows, sizeof kLineErrorRows / sizeof kLineErrorRows[0]}; }

const char* SystemErrorText(int32_t code) {
  const KnownError* known = FindKnownError(code);
  return known ? known->text : nullptr;
}

const char* SystemErrorName(int32_t code) {
  const KnownError* known = FindKnownError(code);
  return known ? known->name : "UNKNOWN";
}

void FormatSystemError(const char* label, int32_t code, ErrorText& errorText) {
  if (const char* text = SystemErrorText(code)) {
    snprintf(errorText, sizeof errorText, "%s: %s", label, text);
  } else {
    snprintf(errorText, sizeof errorText, "%s: Unknown error code %d", label, static_cast<int>(code));
  }
}

void RecordSystemFailure(Failure& failure, const char* label, int32_t code, const char* syscall) {
  FormatSystemError(label, code, failure.text);
  failure.code = code;
  SetCall(failure, label, syscall);
}

void RecordRefusal(Failure& failure, const char* label, int32_t code) {
  FormatSystemError(label, code, failure.text);
  failure.code = code;
  // The label is not parsed here: "Writing to port (write)" would otherwise report a write that
  // was never made.
  failure.syscall[0] = '\0';
}

void RecordFailureText(Failure& failure, const char* label, const char* text, int32_t code, const char* syscall) {
  snprintf(failure.text, sizeof failure.text, "%s: %s", label, text);
  failure.code = code;
  if (syscall) {
    snprintf(failure.syscall, sizeof failure.syscall, "%s", syscall);
  } else {
    // Emptied explicitly, so a call recorded earlier in the same Failure does not linger beside
    // the new text.
    failure.syscall[0] = '\0';
  }
}
