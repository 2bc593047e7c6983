// Turns a failed system call into the failure a request records: the message
// people read, and the code and call that programs branch on (failure_error.h
// makes the Error of it). The shape is shared (system_error.cc here); each
// system has its own table of codes, names and texts and its own last error
// (system_error.cc in its folder).
#ifndef CORVANE_FRAME_SYSTEM_ERROR_H_
#define CORVANE_FRAME_SYSTEM_ERROR_H_

#include <cstddef>
#include <cstdint>

// Every request carries its failure message in a buffer of this size; an
// empty text (first byte zero) means that no failure was recorded.
constexpr size_t kErrorTextSize = 1088;
using ErrorText = char[kErrorTextSize];

// What a request records when it fails. Written on any one thread, read on
// the loop thread once the request has ended.
struct Failure {
  ErrorText text = {};    // the message; empty while nothing failed
  int32_t code = 0;       // the system's own number: a Windows error code or an errno
  char syscall[32] = {};  // the call that failed; empty where no system call failed
  const char* path = nullptr;  // the device path of an open, owned by the request
  // The code's name that programs see, where the request knows better than
  // the system's table what the code means here (a broken pipe whose device
  // has gone is EIO); null for the table's name.
  const char* name = nullptr;

  bool failed() const { return text[0] != '\0'; }
};

// Writes "<label>: <text for code>" into errorText, cut to 1087 characters
// and a zero byte. The code is read as a signed 32-bit integer, so a code
// with the top bit set prints negative. Safe on any thread.
void FormatSystemError(const char* label, int32_t code, ErrorText& errorText);

// Records the failure of a system call: the text as FormatSystemError makes
// it, the code, and the call, which is syscall or else the name in brackets
// at the end of the label ("Open (SetCommState)" names SetCommState).
void RecordSystemFailure(Failure& failure, const char* label, int32_t code, const char* syscall = nullptr);

// Records the refusal of a request that made no system call (its fd names no
// open port, or close has begun): the text as FormatSystemError makes it
// with the system's code for a closed handle, and no call.
void RecordRefusal(Failure& failure, const char* label, int32_t code);

// Records a failure whose text is not the system's: "<label>: <text>", with
// the code that a program should see for it and the call, if any.
void RecordFailureText(Failure& failure, const char* label, const char* text, int32_t code,
                       const char* syscall = nullptr);

// One row of a system's table of the codes it commonly fails with.
struct KnownError {
  int32_t code;
  // The POSIX-style name ("ENOENT", "EIO", ...), the same for the same
  // condition on every system, so that a program checks one name; where no
  // such name fits, the system's own name for the code.
  const char* name;
  // The fixed text, or null: the message then says "Unknown error code N".
  // Fixed words, not the system's message function, which depends on the
  // locale and the library version.
  const char* text;
};

// Each system's table (system_error.cc in its folder).
struct KnownErrors {
  const KnownError* rows;
  size_t count;
};
KnownErrors SystemKnownErrors();

// The system's fixed text for a code, or null for a code it has none for.
const char* SystemErrorText(int32_t code);
// The name of a code from the system's table, or "UNKNOWN".
const char* SystemErrorName(int32_t code);

// The calling thread's code for the system call that has just failed.
int32_t LastSystemError();

#endif  // CORVANE_FRAME_SYSTEM_ERROR_H_
