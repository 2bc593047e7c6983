// The simulated machine: handles, opening, the communications state, the
// fault switch, looked-up functions, the call log and reset, threads and waits.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim_fixture.h"

namespace {

// Preset in output variables, so that finding it after a call shows the call wrote nothing.
constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Fixes everything but the path and the share mode. The path goes through as given, so the caller
// supplies the device prefix.
HANDLE Create(const char* path, DWORD share) {
  return CreateFileA(path, kReadWrite, share, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// GetCommMask's outcome: the last error (0 for success) and the mask written.
std::pair<DWORD, DWORD> MaskOf(HANDLE file) {
  DWORD mask = kUntouched;
  const BOOL ok = GetCommMask(file, &mask);
  // The last error is read directly after the call, before another call can replace it.
  return {ok ? 0 : GetLastError(), mask};
}

using Handles = SimTest;

TEST_F(Handles, StartAt0x100InStepsOf4AndUnknownOrClosedOnesGive6) {
  sim::AddDevice("COM1");
  const uint64_t first = sim::OpenDevice("COM1");
  const uint64_t second = sim::OpenDevice("COM1");
  EXPECT_EQ(first, 0x100u);
  EXPECT_EQ(second, 0x104u);
  EXPECT_TRUE(CloseHandle(AsHandle(first)));
  EXPECT_FALSE(CloseHandle(AsHandle(first)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The pair checks two things at once: the error, and that the failed call left the mask alone.
  EXPECT_EQ(MaskOf(AsHandle(first)), std::make_pair(DWORD{ERROR_INVALID_HANDLE}, kUntouched));
  EXPECT_EQ(MaskOf(AsHandle(0x999)).first, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MaskOf(AsHandle(second)).first, 0u) << "closing one open instance leaves the device";
  // Numbering goes on from 0x104; the closed 0x100 is not handed out again.
  EXPECT_EQ(sim::OpenDevice("COM1"), 0x108u);
}

TEST_F(Handles, TheTableMatchesTheFull64BitValue) {
  sim::AddDevice("COM1");
  // The low 32 bits of this handle are 0x80000004, which is -2147483644 as a signed int. A table
  // that compared the low half alone would take the sign-extended 0xFFFFFFFF80000004 for the same
  // handle.
  sim::SetNextHandle(0x180000004);
  EXPECT_EQ(sim::OpenDevice("COM1"), 0x180000004u);
  // What the sign extension of the fd -2147483644 reaches is another handle.
  const HANDLE fromFd = reinterpret_cast<HANDLE>(static_cast<intptr_t>(int32_t{-2147483644}));
  EXPECT_EQ(MaskOf(fromFd).first, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MaskOf(AsHandle(0x180000004)).first, 0u);

  // This is the value that sign extension of -2147483644 gives, so the same fromFd now finds an
  // open device.
  sim::SetNextHandle(0xFFFFFFFF80000004);
  EXPECT_EQ(sim::OpenDevice("COM1"), 0xFFFFFFFF80000004u);
  sim::ClearCalls();
  EXPECT_EQ(MaskOf(fromFd).first, 0u);
  const auto calls = sim::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0].number, -2147483644) << "the log reads a handle as a signed value";
  EXPECT_THROW(sim::SetNextHandle(0), std::invalid_argument);
}

using Opening = SimTest;

// Exactly one prefix is taken off: a bare COM1 is not found, and neither is a name with the prefix
// twice, whose remainder still starts with it.
TEST_F(Opening, CreateFileATakesTheDevicePrefixAndAnyCaseOfTheName) {
  const struct {
    const char* path;
    // Zero stands for an open that succeeds.
    DWORD error;
  } cases[] = {{"\\\\.\\COM1", 0},
               {"\\\\.\\com1", 0},
               {"COM1", ERROR_FILE_NOT_FOUND},
               {"\\\\.\\COM2", ERROR_FILE_NOT_FOUND},
               {"\\\\.\\\\\\.\\COM1", ERROR_FILE_NOT_FOUND}};
  sim::AddDevice("COM1");
  for (const auto& c : cases) {
    HANDLE file = Create(c.path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(file == INVALID_HANDLE_VALUE ? GetLastError() : 0, c.error) << c.path;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  sim::ClearCalls();
  CloseHandle(Create("\\\\.\\COM1", 0));
  const auto open = sim::Calls().at(0);
  // CreateFileA takes seven arguments and the log keeps five: path, access, share mode,
  // disposition and flags. The security attributes and the template file are left out.
  ASSERT_EQ(open.args.size(), 5u);
  EXPECT_EQ(open.op, "CreateFileA");
  EXPECT_EQ(open.args[0].text, "\\\\.\\COM1");
  const int64_t numbers[] = {kReadWrite, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED};
  // Entry 0 is the path, so number i is at i + 1. The message counts arguments from 1, hence i +
  // 2.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(open.args[i + 1].number, numbers[i]) << "argument " << i + 2;
}

TEST_F(Opening, ADeviceOpenedWithShareModeZeroOpensOnce) {
  const struct {
    // A share mode of 3 is FILE_SHARE_READ | FILE_SHARE_WRITE. The second open works only if both
    // sides share, so a 0 on either side is enough to refuse it.
    DWORD first, second;
    bool both;
  } cases[] = {{3, 3, true}, {3, 0, false}, {0, 3, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // The loop leaves handles open at the end of a case, and a leftover one would decide the
    // outcome of the next. Reset drops them together with the device.
    sim::Reset();
    sim::AddDevice("COM1");
    HANDLE first = Create("\\\\.\\COM1", c.first);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Create("\\\\.\\COM1", c.second);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.both) << c.first << " then " << c.second;
    if (!c.both) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    CloseHandle(first);
    if (!c.both) {
      EXPECT_NE(Create("\\\\.\\COM1", c.second), INVALID_HANDLE_VALUE) << "refused after the close";
    }
  }
}

using CommState = SimTest;

TEST_F(CommState, SetCommStateRefusesWhatADriverRefusesAndKeepsTheDcb) {
  const struct {
    const char* what;
    void (*change)(DCB&);
  } cases[] = {{"ByteSize 4", [](DCB& d) { d.ByteSize = 4; }},
               {"ByteSize 9", [](DCB& d) { d.ByteSize = 9; }},
               {"Parity 5", [](DCB& d) { d.Parity = 5; }},
               {"StopBits 3", [](DCB& d) { d.StopBits = 3; }},
               {"BaudRate 0", [](DCB& d) { d.BaudRate = 0; }}};
  HANDLE file = AddAndOpen();
  for (const auto& c : cases) {
    // Every case starts from a new default and changes one field, so the refusal can only be due
    // to that field.
    DCB dcb = sim::DefaultDcb();
    c.change(dcb);
    EXPECT_FALSE(SetCommState(file, &dcb)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    // Had a refused DCB been stored, its ByteSize of 4 or 9 or its BaudRate of 0 would show in
    // these two checks.
    EXPECT_EQ(sim::Inspect("COM1").dcb.ByteSize, 8) << c.what;
    EXPECT_EQ(sim::Inspect("COM1").dcb.BaudRate, 9600u) << c.what;
  }
}

TEST_F(CommState, SetCommStateStoresTheDcbAsGivenLogsItAndAppliesDtrAndRts) {
  HANDLE file = AddAndOpen();
  DCB dcb = sim::DefaultDcb();
  // None of these values is refused, not even a rate of 1, or 5 data bits with two stop bits. They
  // must be stored without being adjusted.
  dcb.BaudRate = 1;
  dcb.ByteSize = 5;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDummy2 = 3;
  ASSERT_TRUE(SetCommState(file, &dcb));
  const DCB stored = sim::Inspect("COM1").dcb;
  // Comparing the raw bytes covers the reserved bits as well, so a field that was zeroed or
  // normalised on the way would show.
  EXPECT_EQ(std::memcmp(&stored, &dcb, sizeof dcb), 0);
  // Argument 0 is the handle and 1 the DCB. back() is still the SetCommState entry, because
  // Inspect adds nothing to the log.
  const sim::LogArg logged = sim::Calls().back().args.at(1);
  EXPECT_EQ(std::memcmp(&logged.dcb, &dcb, sizeof dcb), 0);
  const sim::Lines lines = sim::Inspect("COM1").lines;
  EXPECT_TRUE(lines.dtr);
  EXPECT_FALSE(lines.rts) << "handshake leaves RTS to the driver, which starts it low";
  // Starts zeroed, so the 3 found in fDummy2 must have come from GetCommState.
  DCB read = {};
  ASSERT_TRUE(GetCommState(file, &read));
  EXPECT_EQ(read.fDummy2, 3u);
}

TEST_F(CommState, TheDefaultDcbIsAPlausibleDriverDefault) {
  // Other tests lean on these defaults: they recognise an unchanged DCB by its 8 data bits and
  // 9600 baud.
  const DCB dcb = sim::DefaultDcb();
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonLim, 2048);
  EXPECT_EQ(dcb.XoffChar, 0x13);
}

// Both ways of control act on one brk flag: the break that SetCommBreak starts is ended first by
// EscapeCommFunction and then, once started again, by ClearCommBreak.
TEST_F(CommState, SetCommBreakAndClearCommBreakDriveTheBreakStateEscapeCommFunctionShares) {
  HANDLE file = AddAndOpen();
  ASSERT_TRUE(SetCommBreak(file));
  EXPECT_TRUE(sim::Inspect("COM1").lines.brk);
  ASSERT_TRUE(EscapeCommFunction(file, CLRBREAK));
  EXPECT_FALSE(sim::Inspect("COM1").lines.brk);
  ASSERT_TRUE(SetCommBreak(file));
  ASSERT_TRUE(ClearCommBreak(file));
  EXPECT_FALSE(sim::Inspect("COM1").lines.brk);
  const auto calls = sim::Calls();
  // Two SetCommBreak, one EscapeCommFunction and one ClearCommBreak. Adding, opening and
  // inspecting the device leave no entries.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].op, "ClearCommBreak");
  EXPECT_EQ(calls[3].args[0].number, static_cast<int64_t>(reinterpret_cast<uintptr_t>(file)));
  CloseHandle(file);
  EXPECT_FALSE(SetCommBreak(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(CommState, EscapeCommFunctionDrivesRtsDtrAndBreak) {
  // State carries over from row to row, so the order matters and each row lists all three lines.
  // CLRRTS, for example, must lower RTS while DTR and break stay raised.
  const struct {
    DWORD function;
    bool rts, dtr, brk;
  } steps[] = {{SETRTS, true, false, false}, {SETDTR, true, true, false},  {SETBREAK, true, true, true},
               {CLRRTS, false, true, true},  {CLRDTR, false, false, true}, {CLRBREAK, false, false, false}};
  HANDLE file = AddAndOpen();
  for (const auto& step : steps) {
    ASSERT_TRUE(EscapeCommFunction(file, step.function));
    const sim::Lines lines = sim::Inspect("COM1").lines;
    EXPECT_EQ(lines.rts, step.rts) << "function " << step.function;
    EXPECT_EQ(lines.dtr, step.dtr) << "function " << step.function;
    EXPECT_EQ(lines.brk, step.brk) << "function " << step.function;
  }
}

using FaultSwitch = SimTest;

TEST_F(FaultSwitch, AFaultFiresWithoutWritingOutputThenTheCallWorksAgain) {
  sim::DeviceSettings settings;
  settings.mask = 0x11;
  HANDLE file = AddAndOpen("COM1", settings);
  // Without a count the fault fires once: the first call fails with 31 and the next one reads the
  // mask 0x11.
  sim::InjectFault("GetCommMask", 31);
  EXPECT_EQ(MaskOf(file), std::make_pair(DWORD{31}, kUntouched));
  EXPECT_EQ(MaskOf(file), std::make_pair(DWORD{0}, DWORD{0x11}));
}

TEST_F(FaultSwitch, TimesCountsTheFailuresSkipThePassesAndEveryCallFailsUntilCleared) {
  HANDLE file = AddAndOpen();
  // Turns a run of calls into a list of their errors, 0 for success, so that a fault's pattern can
  // be compared as a whole.
  auto errors = [&](int calls) {
    std::vector<DWORD> seen;
    for (int i = 0; i < calls; ++i) seen.push_back(SetCommMask(file, 1) ? 0 : GetLastError());
    return seen;
  };
  // After the error code come the number of failures and the number of calls let through first:
  // 50, 2 gives 50, 50, 0, and 5, 1, 1 gives 0, 5, 0. Each of these faults is used up before the
  // next is set.
  sim::InjectFault("SetCommMask", 50, 2);
  EXPECT_EQ(errors(3), (std::vector<DWORD>{50, 50, 0}));
  sim::InjectFault("SetCommMask", 5, 1, 1);
  EXPECT_EQ(errors(3), (std::vector<DWORD>{0, 5, 0}));
  // A count of -1 does not run down, so it takes ClearFaults to end the failures.
  sim::InjectFault("SetCommMask", 87, -1);
  EXPECT_EQ(errors(3), (std::vector<DWORD>{87, 87, 87}));
  sim::ClearFaults();
  EXPECT_EQ(errors(1), (std::vector<DWORD>{0}));
}

TEST_F(FaultSwitch, RefusesAnOperationItDoesNotKnow) {
  // The name lacks an m. If it were accepted, the fault would never fire and a test relying on it
  // would check nothing.
  EXPECT_THROW(sim::InjectFault("GetComMask", 31), std::invalid_argument);
  EXPECT_THROW(sim::SetAbsent("CreateFileA", true), std::invalid_argument);
}

TEST_F(FaultSwitch, GetProcAddressFindsTheLookedUpFunctionsUnlessAbsent) {
  using CancelIoExFunction = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
  // The detour through void (*)() keeps GCC's -Wcast-function-type quiet, which a direct cast
  // between unlike function types would set off.
  auto cancelIoEx = reinterpret_cast<CancelIoExFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("kernel32.dll"), "CancelIoEx")));
  // Being the same function matters, not just being non-null: calls through the pointer and direct
  // calls then reach the same simulation.
  EXPECT_EQ(cancelIoEx, &CancelIoEx);
  EXPECT_NE(GetProcAddress(GetModuleHandleA("Setupapi.dll"), "SetupDiGetDevicePropertyW"), nullptr);
  // Module names match in any case, with or without the .dll ending.
  EXPECT_EQ(LoadLibraryA("KERNEL32"), LoadLibraryA("kernel32.DLL"));
  sim::SetAbsent("CancelIoEx", true);
  EXPECT_EQ(GetProcAddress(LoadLibraryA("kernel32.dll"), "CancelIoEx"), nullptr);
  // 127 is ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetLastError(), 127u);
  sim::SetAbsent("CancelIoEx", false);
  EXPECT_NE(GetProcAddress(LoadLibraryA("kernel32.dll"), "CancelIoEx"), nullptr);
}

using Machine = SimTest;

TEST_F(Machine, TheLogHoldsTheCallsInOrderWithoutTheLastErrorCalls) {
  HANDLE file = AddAndOpen();
  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 0};
  SetCommTimeouts(file, &timeouts);
  // Neither this call nor the next may be logged, or the count below would be 4 instead of 2.
  SetLastError(5);
  GetLastError();
  DWORD status = 0;
  // No handle 0x998 was ever opened, so this shows that calls with an unknown handle are logged
  // too.
  GetCommModemStatus(AsHandle(0x998), &status);
  const auto calls = sim::Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "SetCommTimeouts");
  EXPECT_EQ(calls[0].args[1].timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(calls[1].op, "GetCommModemStatus");
  EXPECT_EQ(calls[1].args[0].number, 0x998);
  EXPECT_EQ(sim::Inspect("COM1").timeouts.ReadIntervalTimeout, MAXDWORD);
}

TEST_F(Machine, ResetRefusesWhileACallBlocksAndThenEmptiesEverything) {
  sim::DeviceSettings held;
  // With hold set the flush does not finish by itself, which keeps the thread inside the call
  // until it is cancelled.
  held.hold = true;
  HANDLE file = AddAndOpen("COM1", held);
  std::thread drain([file] { FlushFileBuffers(file); });
  // Without this wait, Reset could run before the thread is in its call. It would then not throw,
  // and the device would be gone.
  WaitFor([] { return PendingOn("COM1") == 1; }, "the flush to block");
  EXPECT_THROW(sim::Reset(), std::logic_error);
  // A null OVERLAPPED cancels whatever is pending on the handle, the other thread's flush
  // included; otherwise join would not return.
  CancelIoEx(file, nullptr);
  drain.join();
  sim::Reset();
  const sim::Counts counts = sim::GetCounts();
  // The test never closed its file, so the 0 shows that Reset dropped the handle itself.
  EXPECT_EQ(counts.handles, 0u);
  EXPECT_THROW(sim::Inspect("COM1"), std::invalid_argument);
}

}  // namespace

TEST_F(Machine, AThreadMadeWhileStartsAreHeldRunsNothingUntilReleased) {
  HANDLE file = AddAndOpen();
  sim::HoldThreadStarts(true);
  // Lives on the test's stack, so the thread has to end before the test returns; the INFINITE wait
  // below ensures that.
  struct Start {
    HANDLE file;
    bool ran = false;
  } start{file};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* s = static_cast<Start*>(parameter);
        s->ran = true;
        DWORD mask = 0;
        return GetCommMask(s->file, &mask) ? 0 : 1;
      },
      &start, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The 50 ms also give a thread that started by mistake the time to set ran.
  EXPECT_NE(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_OBJECT_0)) << "the thread ended while held";
  EXPECT_FALSE(start.ran);
  sim::HoldThreadStarts(false);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(start.ran);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(Machine, AHoldEndedWithoutReleaseLetsNewThreadsRunAndKeepsTheHeldOnesWaiting) {
  sim::HoldThreadStarts(true);
  // Captures nothing, so it converts to the function pointer CreateThread wants; the flag to set
  // arrives as the parameter.
  auto procedure = [](LPVOID ran) -> DWORD {
    *static_cast<bool*>(ran) = true;
    return 0;
  };
  bool heldRan = false, laterRan = false;
  HANDLE held = CreateThread(nullptr, 0, procedure, &heldRan, 0, nullptr);
  // The second argument, false, ends the hold for new threads only. Those already held wait for
  // the one-argument call further down.
  sim::HoldThreadStarts(false, false);
  HANDLE later = CreateThread(nullptr, 0, procedure, &laterRan, 0, nullptr);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(WaitForSingleObject(later, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(laterRan);
  EXPECT_EQ(WaitForSingleObject(held, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "the held thread ran";
  EXPECT_FALSE(heldRan);
  // The held thread must also finish for the test's own sake: TearDown counts the threads left,
  // and heldRan has to outlive the thread that writes it.
  sim::HoldThreadStarts(false);
  EXPECT_EQ(WaitForSingleObject(held, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(heldRan);
  CloseHandle(held);
  CloseHandle(later);
}

TEST_F(Machine, AWaitOnAnEventEndsWhenItIsSetOrItsTimeOutPasses) {
  // TRUE asks for manual reset and FALSE for an event that starts unset. The simulator refuses to
  // make an auto-reset event.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 1), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD waited = 0;
  std::thread waiter([&] { waited = WaitForSingleObject(event, INFINITE); });
  // The logged call is the sign that the waiter has got there. Its time-out must be checked too,
  // since the 1 ms wait above left an entry with the same name.
  WaitFor([] { return !sim::Calls().empty() && sim::Calls().back().op == "WaitForSingleObject" &&
                      sim::Calls().back().args[1].number == INFINITE; }, "the waiter to wait");
  ASSERT_TRUE(SetEvent(event));
  waiter.join();
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "a manual-reset event stays set";
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(sim::GetCounts().events, 0u);
}

TEST_F(Machine, AWaitOnAnAddressEndsOnceTheValueDiffersAndAWakeComesAndTheLogNamesEachCallsThread) {
  // The atomic value is used by both threads at once. The plain seen is written by the thread and
  // read only after that thread has ended.
  struct Word {
    std::atomic<uint32_t> value{7};
    uint32_t seen = 0;
  } word;
  // The word holds 7, which already differs from 8, so the call returns at once in spite of
  // INFINITE.
  uint32_t undesired = 8;
  EXPECT_TRUE(WaitOnAddress(&word.value, &undesired, sizeof undesired, INFINITE)) << "it differs already";
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* w = static_cast<Word*>(parameter);
        // WaitOnAddress may return without a change, so the loop compares again each time and
        // leaves only when the word is no longer 7.
        uint32_t seen = 7;
        while (w->value == seen) WaitOnAddress(&w->value, &seen, sizeof seen, INFINITE);
        w->seen = w->value;
        return 0;
      },
      &word, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The three entries are the first WaitOnAddress, CreateThread and the new thread's own
  // WaitOnAddress, so a size of 3 means the thread has reached its wait.
  WaitFor([] { return sim::GetCounts().threads == 1 && sim::Calls().size() == 3; }, "the thread to wait");
  EXPECT_NE(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_OBJECT_0)) << "it ended without a change";
  // The store has to come before the wake. Woken first, the thread would still find 7 and wait
  // again, with no further wake to come.
  word.value = 9;
  WakeByAddressSingle(&word.value);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(word.seen, 9u);
  CloseHandle(thread);
  std::vector<std::pair<std::string, uint64_t>> calls;
  for (const sim::LogEntry& entry : sim::Calls()) calls.emplace_back(entry.op, entry.thread);
  // The first wait returns at once, the thread's once the value has changed.
  ASSERT_GE(calls.size(), 5u);
  // Thread 0 is the one running the test and 1 the thread it created. Entries after the fifth are
  // not checked.
  EXPECT_EQ(calls[0], std::make_pair(std::string("WaitOnAddress"), uint64_t{0}));
  EXPECT_EQ(calls[1], std::make_pair(std::string("CreateThread"), uint64_t{0}));
  EXPECT_EQ(calls[2], std::make_pair(std::string("WaitOnAddress"), uint64_t{1}));
  EXPECT_EQ(calls[3], std::make_pair(std::string("WaitForSingleObject"), uint64_t{0}));
  EXPECT_EQ(calls[4], std::make_pair(std::string("WakeByAddressSingle"), uint64_t{0}));
}
