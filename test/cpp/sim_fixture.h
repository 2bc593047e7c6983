// What the simulator's own tests share: a fresh machine for each test, a
// check that no simulated thread is left, and a transfer issued on a thread
// of its own that waits alertably for its completion routine, as the
// module's transfer threads do.
#ifndef CORVANE_TEST_CPP_SIM_FIXTURE_H_
#define CORVANE_TEST_CPP_SIM_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim-windows/harness.h"
#include "sim-windows/windows.h"

namespace sim = corvane::sim;

inline HANDLE AsHandle(uint64_t value) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Polls until the condition holds; fails the test after five seconds.
template <typename Condition>
void WaitFor(Condition condition, const char* what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "still waiting for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class SimTest : public testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { EXPECT_EQ(sim::GetCounts().threads, 0u) << "simulated threads left"; }

  // Adds the device and opens it as the module does.
  static HANDLE AddAndOpen(const std::string& name = "COM1", const sim::DeviceSettings& settings = {}) {
    sim::AddDevice(name, settings);
    return AsHandle(sim::OpenDevice(name));
  }

  static size_t PendingOn(const std::string& name) { return sim::Inspect(name).pending; }
};

// A WriteFileEx or ReadFileEx issued on a thread of its own, which then
// sleeps alertably and reads the outcome with GetOverlappedResult.
class Transfer {
 public:
  enum Kind { kWrite, kRead };

  Transfer(Kind kind, HANDLE file, std::vector<uint8_t> bytes)
      : kind(kind), file(file), bytes(std::move(bytes)), thread([this] { Run(); }) {}
  Transfer(Kind kind, HANDLE file, size_t count) : Transfer(kind, file, std::vector<uint8_t>(count)) {}
  ~Transfer() { Join(); }

  void Join() {
    if (thread.joinable()) thread.join();
  }
  std::string Text() const { return std::string(bytes.begin(), bytes.begin() + resultCount); }

  const Kind kind;
  const HANDLE file;
  std::vector<uint8_t> bytes;
  OVERLAPPED overlapped = {};
  BOOL issued = FALSE;
  DWORD issueError = 0;  // the last error after the issuing call
  bool routineRan = false, routineOnIssuer = false;
  DWORD routineCode = 0, routineCount = 0;
  BOOL resultOk = FALSE;
  DWORD resultError = 0, resultCount = 0;

 private:
  static void WINAPI Routine(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
    auto* self = static_cast<Transfer*>(overlapped->hEvent);
    self->routineRan = true;
    self->routineOnIssuer = std::this_thread::get_id() == self->issuer;
    self->routineCode = code;
    self->routineCount = count;
  }

  void Run() {
    issuer = std::this_thread::get_id();
    overlapped.hEvent = this;
    const auto length = static_cast<DWORD>(bytes.size());
    SetLastError(0);
    issued = kind == kWrite ? WriteFileEx(file, bytes.data(), length, &overlapped, Routine)
                            : ReadFileEx(file, bytes.data(), length, &overlapped, Routine);
    issueError = GetLastError();
    if (!issued) return;
    SleepEx(INFINITE, TRUE);
    resultOk = GetOverlappedResult(file, &overlapped, &resultCount, TRUE);
    resultError = resultOk ? 0 : GetLastError();
  }

  std::thread::id issuer;
  std::thread thread;  // last: it starts once the fields above are set
};

#endif  // CORVANE_TEST_CPP_SIM_FIXTURE_H_
