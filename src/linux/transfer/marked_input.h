// Input that the terminal marks (PARMRK, with INPCK; IGNPAR, IGNBRK, BRKINT
// and ISTRIP off): a byte X received with a parity or framing error arrives
// as 0xFF 0x00 X, a break as 0xFF 0x00 0x00, and a data byte 0xFF doubled as
// 0xFF 0xFF. A read hands the bytes of the line back as they came, and the
// marks apart: the bytes before a mark, then the mark (which the interrupt
// counters, TIOCGICOUNT, tell as a break, a framing or a parity error).
//
// A pure rule: the state that a read ends in (inside a mark, or between the
// two bytes of a doubled 0xFF) goes in and out by value.
#ifndef CORVANE_LINUX_TRANSFER_MARKED_INPUT_H_
#define CORVANE_LINUX_TRANSFER_MARKED_INPUT_H_

#include <cstddef>
#include <cstdint>

// What an earlier input ended inside: nothing, a 0xFF, or 0xFF 0x00.
enum class MarkState : uint8_t { kNone, kAfterFF, kAfterFF00 };

struct MarkedInput {
  size_t consumed = 0;                 // input bytes taken, the mark's included
  size_t produced = 0;                 // data bytes written to output
  bool marked = false;                 // the input stopped at a mark, after the data
  uint8_t markedByte = 0;              // the mark's X: 0x00 for a break, or for an error on a zero byte
  MarkState state = MarkState::kNone;  // for the next input
};

// Decodes length bytes of input into output: the data up to the first mark,
// which it takes and reports; what follows a mark is left for the next call.
// A 0xFF that neither a 0xFF nor a 0x00 follows, which the terminal never
// sends (a program may have turned marking off meanwhile), is data, as is the
// byte after it. output does not overlap input and has room for length + 1
// bytes: a 0xFF that the input before ended in may come out with this one.
MarkedInput DecodeMarkedInput(MarkState state, const uint8_t* input, size_t length, uint8_t* output);

#endif  // CORVANE_LINUX_TRANSFER_MARKED_INPUT_H_
