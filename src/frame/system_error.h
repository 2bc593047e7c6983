// Turns a failed system call into the message that reaches JavaScript. The
// shape is shared (system_error.cc here); each system has its own table of
// texts and its own last error (system_error.cc in its folder).
#ifndef CORVANE_FRAME_SYSTEM_ERROR_H_
#define CORVANE_FRAME_SYSTEM_ERROR_H_

#include <cstddef>
#include <cstdint>

// Every request carries its failure message in a buffer of this size; an
// empty text (first byte zero) means that no failure was recorded.
constexpr size_t kErrorTextSize = 1088;
using ErrorText = char[kErrorTextSize];

// Writes "<label>: <text for code>" into errorText, cut to 1087 characters
// and a zero byte. The code is read as a signed 32-bit integer, so a code
// with the top bit set prints negative. Safe on any thread.
void FormatSystemError(const char* label, int32_t code, ErrorText& errorText);

// The system's fixed text for a code, or null for a code it has none for.
const char* SystemErrorText(int32_t code);

// The calling thread's code for the system call that has just failed.
int32_t LastSystemError();

#endif  // CORVANE_FRAME_SYSTEM_ERROR_H_
