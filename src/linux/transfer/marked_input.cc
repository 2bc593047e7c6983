/*
 * Undoes the terminal's marking byte by byte with a small state machine, and returns at the first
 * mark so that the caller can place an error there before decoding the rest.
 */
#include "linux/transfer/marked_input.h"

MarkedInput DecodeMarkedInput(MarkState state, const uint8_t* input, size_t length, uint8_t* output) {
  MarkedInput result;
  size_t at = 0;
  while (at < length) {
    const uint8_t byte = input[at++];
    switch (state) {
      case MarkState::kNone:
        if (byte == 0xFF) {
          state = MarkState::kAfterFF;
        } else {
          output[result.produced++] = byte;
        }
        break;
      case MarkState::kAfterFF:
        if (byte == 0x00) {
          state = MarkState::kAfterFF00;
        } else if (byte == 0xFF) {
          output[result.produced++] = 0xFF;
          state = MarkState::kNone;
        } else {
          // The 0xFF held back earlier comes out now, so one input byte can yield two: 0x41 in
          // kAfterFF gives 0xFF 0x41.
          output[result.produced++] = 0xFF;
          output[result.produced++] = byte;
          state = MarkState::kNone;
        }
        break;
      case MarkState::kAfterFF00:
        result.marked = true;
        result.markedByte = byte;
        result.consumed = at;
        result.state = MarkState::kNone;
        return result;
    }
  }
  result.consumed = at;
  result.state = state;
  return result;
}
