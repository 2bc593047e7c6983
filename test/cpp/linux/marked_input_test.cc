#include "linux/transfer/marked_input.h"
#include "linux/transfer/marked_stream.h"
#include "frame/line_error_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a run of reads hands back, as text: data as it is, each mark as "<X>" with X in hex, so
// that a row reads as the line carried it.
std::string Decoded(const std::vector<std::string>& reads) {
  std::string out;
  MarkState state = MarkState::kNone;
  for (const std::string& read : reads) {
    const auto* input = reinterpret_cast<const uint8_t*>(read.data());
    size_t at = 0;
    do {
      std::vector<uint8_t> output(read.size() - at + 1);
      MarkedInput step = DecodeMarkedInput(state, input + at, read.size() - at, output.data());
      EXPECT_LE(step.produced, step.consumed + 1);
      out.append(output.begin(), output.begin() + static_cast<long>(step.produced));
      if (step.marked) {
        char mark[8];
        snprintf(mark, sizeof mark, "<%02X>", step.markedByte);
        out += mark;
      }
      state = step.state;
      at += step.consumed;
    } while (at < read.size());
  }
  return out;
}

}  // namespace

TEST(MarkedInput, Table) {
  struct Row {
    const char* what;
    std::vector<std::string> reads;
    std::string expected;
  };
  const Row rows[] = {
      {"plain data", {"ABC"}, "ABC"},
      {"a doubled 0xFF is one data byte", {std::string("A\xff\xff" "B")}, "A\xff" "B"},
      {"a parity or framing error on C: the data before, the mark, the rest",
       {std::string("AB\xff\x00" "CD", 6)}, "AB<43>D"},
      {"a break", {std::string("A\xff\x00\x00" "B", 5)}, "A<00>B"},
      {"an error on a 0xFF byte", {std::string("\xff\x00\xff", 3)}, "<FF>"},
      {"a mark split after its 0xFF", {std::string("A\xff"), std::string("\x00" "XB", 3)}, "A<58>B"},
      {"a mark split after its 0x00", {std::string("A\xff\x00", 3), "XB"}, "A<58>B"},
      {"a mark a byte a read", {"\xff", std::string("\x00", 1), "X"}, "<58>"},
      {"a doubled 0xFF split across two reads", {"A\xff", "\xff" "B"}, "A\xff" "B"},
      {"a run of doubled 0xFF", {"\xff\xff\xff\xff"}, "\xff\xff"},
      {"a doubled 0xFF, then a mark", {std::string("\xff\xff\xff\x00X", 5)}, "\xff<58>"},
      {"two marks in one read, each reported alone", {std::string("\xff\x00" "A\xff\x00" "B", 6)}, "<41><42>"},
      {"a stray 0xFF is data", {"\xff" "A"}, "\xff" "A"},
      {"a stray 0xFF that ended the read before", {"\xff", "AB"}, "\xff" "AB"},
      {"an empty read keeps the state", {"\xff", "", std::string("\x00" "Z", 2)}, "<5A>"},
  };
  for (const Row& row : rows) EXPECT_EQ(Decoded(row.reads), row.expected) << row.what;
}

// Every byte value as data, 0xFF doubled as the terminal sends it, split at every place: each
// comes back once and in order.
TEST(MarkedInput, EveryByteAtEverySplit) {
  std::string line;
  std::string marked;
  for (int value = 0; value < 256; ++value) {
    line += static_cast<char>(value);
    marked += static_cast<char>(value);
    if (value == 0xFF) marked += '\xff';
  }
  for (size_t split = 0; split <= marked.size(); ++split) {
    EXPECT_EQ(Decoded({marked.substr(0, split), marked.substr(split)}), line) << "split at " << split;
  }
  EXPECT_EQ(Decoded({marked}), line);
}

// Which error a mark is: by the counters' growth that no mark has told yet, where the driver keeps
// counters, else by its byte and whether parity is checked.
TEST(MarkedInput, MarkCodes) {
  struct Row {
    const char* what;
    uint8_t x;
    LineCounts untold;
    bool counted, parity;
    int32_t expected;
    LineCounts left;
  };
  auto counts = [](int64_t frame, int64_t parity, int64_t brk) {
    LineCounts c;
    c.frame = frame;
    c.parity = parity;
    c.brk = brk;
    return c;
  };
  const Row rows[] = {
      {"a break counted", 0x00, counts(0, 0, 1), true, false, kBreakReceived, counts(0, 0, 0)},
      {"a framing error on a zero byte, counted", 0x00, counts(1, 0, 0), true, false, kFramingError, counts(0, 0, 0)},
      {"a framing error counted before a parity error", 0x41, counts(1, 1, 0), true, true, kFramingError, counts(0, 1, 0)},
      {"a parity error counted", 0x41, counts(0, 1, 0), true, false, kParityError, counts(0, 0, 0)},
      {"a break left for a zero byte only", 0x41, counts(0, 1, 1), true, false, kParityError, counts(0, 0, 1)},
      {"counted, but nothing grew: a zero byte is a break", 0x00, counts(0, 0, 0), true, true, kBreakReceived, counts(0, 0, 0)},
      {"no counters, parity checked", 0x41, counts(0, 0, 0), false, true, kParityError, counts(0, 0, 0)},
      {"no counters, no parity", 0x41, counts(0, 0, 0), false, false, kFramingError, counts(0, 0, 0)},
      {"no counters: a zero byte is a break", 0x00, counts(0, 0, 0), false, true, kBreakReceived, counts(0, 0, 0)},
  };
  for (const Row& row : rows) {
    LineCounts untold = row.untold;
    EXPECT_EQ(MarkCode(row.x, untold, row.counted, row.parity), row.expected) << row.what;
    EXPECT_EQ(untold.frame, row.left.frame) << row.what;
    EXPECT_EQ(untold.parity, row.left.parity) << row.what;
    EXPECT_EQ(untold.brk, row.left.brk) << row.what;
  }
}
