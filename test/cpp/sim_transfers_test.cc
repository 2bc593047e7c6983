// The simulated transfers: completion routines, writes, reads, and how
// pending I/O ends.
#include <atomic>
#include <optional>

#include "sim_fixture.h"

namespace {

// With MAXDWORD as the interval and both read totals zero, a read ends at once with whatever is
// queued, even nothing. SetCommTimeouts takes a pointer to non-const, so each test passes it a
// local copy.
constexpr COMMTIMEOUTS kAtOnce = {MAXDWORD, 0, 0, 0, 0};

// While held, writes and flushes stay pending. A test must release the hold, cancel, close or
// unplug before it joins them, or the join never returns.
sim::DeviceSettings Held() {
  sim::DeviceSettings settings;
  settings.hold = true;
  return settings;
}

// FlushFileBuffers on a thread of its own.
struct Drain {
  explicit Drain(HANDLE file)
      : thread([this, file] {
          ok = FlushFileBuffers(file);
          // The last error belongs to the thread that made the call, so it is read here and not by
          // the test after the join.
          error = ok ? 0 : GetLastError();
        }) {}
  // Destroying a std::thread that is still joinable ends the process, and the thread writes
  // through this. The destructor therefore waits, which means the flush must have been given a way
  // to end by then.
  ~Drain() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  // Written by the flushing thread without a lock, so ok and error may be read only after Join.
  BOOL ok = FALSE;
  DWORD error = 0;
  // Declared last because members are initialised in order: ok and error have their starting
  // values before the new thread can write to them. Placed first, the initialisers could overwrite
  // the flush's result.
  std::thread thread;
};

using CompletionRoutine = SimTest;

TEST_F(CompletionRoutine, RunsOnTheIssuingThreadInsideItsAlertableSleepOnly) {
  HANDLE file = AddAndOpen();
  struct Seen {
    int runs = 0;
    bool onIssuer = false, sameOverlapped = false;
    // 99 is a value no correct run leaves behind, so a routine that never stored its code cannot
    // pass for one that reported 0.
    DWORD code = 99, count = 0;
    std::thread::id issuer;
    OVERLAPPED overlapped = {};
  } seen;
  BOOL written = FALSE;
  DWORD errorAfterWrite = 1, sleep = 0;
  int runsAfterWrite = -1;
  std::thread issuer([&] {
    seen.issuer = std::this_thread::get_id();
    // WriteFileEx leaves hEvent to the caller. The routine has to convert to a plain function
    // pointer and so can capture nothing; this field is how it finds seen.
    seen.overlapped.hEvent = &seen;
    SetLastError(0);
    written = WriteFileEx(file, "abc", 3, &seen.overlapped, [](DWORD code, DWORD count, LPOVERLAPPED overlapped) {
      auto* s = static_cast<Seen*>(overlapped->hEvent);
      ++s->runs;
      s->onIssuer = std::this_thread::get_id() == s->issuer;
      s->code = code;
      s->count = count;
      s->sameOverlapped = overlapped == &s->overlapped;
    });
    errorAfterWrite = GetLastError();
    runsAfterWrite = seen.runs;
    // The write has already completed, but its routine is only queued to this thread. The
    // alertable sleep runs it and then returns WAIT_IO_COMPLETION; had the routine run earlier,
    // nothing would end this infinite wait.
    sleep = SleepEx(INFINITE, TRUE);
  });
  issuer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(errorAfterWrite, 0u) << "a WriteFileEx that succeeds leaves the last error alone";
  EXPECT_EQ(runsAfterWrite, 0) << "ran inside WriteFileEx, though the device took the bytes at once";
  EXPECT_EQ(sleep, WAIT_IO_COMPLETION);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_TRUE(seen.onIssuer);
  EXPECT_TRUE(seen.sameOverlapped);
  EXPECT_EQ(seen.code, 0u);
  EXPECT_EQ(seen.count, 3u);
  EXPECT_EQ(seen.overlapped.Internal, 0u);
  EXPECT_EQ(seen.overlapped.InternalHigh, 3u);
}

TEST_F(CompletionRoutine, AnotherThreadsAlertableSleepDoesNotRunIt) {
  HANDLE file = AddAndOpen();
  struct Issuer {
    OVERLAPPED overlapped = {};
    // Atomic because the test thread reads runs and issued, and sets mayWait, while the issuer is
    // still running.
    std::atomic<int> runs{0};
    std::atomic<bool> issued{false}, mayWait{false};
  } first;
  first.overlapped.hEvent = &first;
  std::thread issuer([&] {
    WriteFileEx(file, "a", 1, &first.overlapped,
                [](DWORD, DWORD, LPOVERLAPPED overlapped) { ++static_cast<Issuer*>(overlapped->hEvent)->runs; });
    first.issued = true;
    while (!first.mayWait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (first.runs == 0) SleepEx(INFINITE, TRUE);  // else it would wait for nothing
  });
  // The first write must have been issued before the second thread sleeps, otherwise there would
  // be no queued routine for that sleep to run by mistake.
  WaitFor([&] { return first.issued.load(); }, "the first write");
  Transfer second(Transfer::kWrite, file, Bytes("b"));
  second.Join();
  EXPECT_TRUE(second.routineRan && second.routineOnIssuer);
  EXPECT_EQ(first.runs, 0) << "the first thread's routine ran in the second thread's sleep";
  // Set only after the check above. Any sooner and the issuer could enter its own alertable sleep
  // and rightly bring runs to 1, which would look like the fault being tested for.
  first.mayWait = true;
  issuer.join();
  EXPECT_EQ(first.runs, 1);
}

TEST_F(CompletionRoutine, NoneForATransferRefusedAtOnce) {
  Transfer write(Transfer::kWrite, AsHandle(0x998), Bytes("x"));
  write.Join();
  EXPECT_FALSE(write.issued);
  EXPECT_EQ(write.issueError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(write.routineRan);
}

using Writes = SimTest;

TEST_F(Writes, TheWriteLimitCutsEachCompletion) {
  // A limit below the ten bytes cuts the write, so 4 takes "0123". A limit of 0 still completes
  // with success and a count of 0, and 20 changes nothing because only ten bytes were offered.
  const struct { DWORD limit, taken; } cases[] = {{4, 4}, {0, 0}, {sim::kNoWriteLimit, 10}, {20, 10}};
  for (const auto& c : cases) {
    sim::Reset();
    sim::DeviceSettings settings;
    settings.writeLimit = c.limit;
    HANDLE file = AddAndOpen("COM1", settings);
    Transfer write(Transfer::kWrite, file, Bytes("0123456789"));
    write.Join();
    EXPECT_TRUE(write.routineRan && write.routineOnIssuer) << "limit " << c.limit;
    EXPECT_EQ(write.routineCount, c.taken) << "limit " << c.limit;
    EXPECT_TRUE(write.resultOk) << "limit " << c.limit;
    EXPECT_EQ(write.resultCount, c.taken) << "limit " << c.limit;
    EXPECT_EQ(sim::Output("COM1"), Bytes(std::string("0123456789", c.taken))) << "limit " << c.limit;
  }
}

TEST_F(Writes, HeldWritesPendAndGoOutInOrderOnRelease) {
  HANDLE file = AddAndOpen("COM1", Held());
  Transfer first(Transfer::kWrite, file, Bytes("ab"));
  // Each transfer is issued from its own thread, so the first has to be seen pending before the
  // second starts. Without this wait the output could be "cdab".
  WaitFor([] { return PendingOn("COM1") == 1; }, "the first write to pend");
  Transfer second(Transfer::kWrite, file, Bytes("cd"));
  WaitFor([] { return PendingOn("COM1") == 2; }, "the second write to pend");
  EXPECT_TRUE(sim::Output("COM1").empty());
  sim::Configure("COM1", sim::DeviceSettings{{}, {}, {}, {}, false});
  first.Join();
  second.Join();
  EXPECT_EQ(first.resultCount, 2u);
  EXPECT_EQ(second.resultCount, 2u);
  EXPECT_EQ(sim::Output("COM1"), Bytes("abcd"));
}

TEST_F(Writes, ANullModemPairCarriesWhatOneSendsToTheOther) {
  HANDLE file = AddAndOpen("COM1");
  HANDLE peer = AddAndOpen("COM2");
  COMMTIMEOUTS atOnce = kAtOnce;
  // Without these time-outs the read of 8 below would go on waiting for four bytes that never
  // come, as "ping" brings only four.
  ASSERT_TRUE(SetCommTimeouts(peer, &atOnce));
  sim::Connect("COM1", "COM2");
  Transfer(Transfer::kWrite, file, Bytes("ping")).Join();
  EXPECT_EQ(sim::Output("COM1"), Bytes("ping"));
  EXPECT_EQ(sim::Inspect("COM2").inputLength, 4u);
  Transfer read(Transfer::kRead, peer, 8);
  read.Join();
  EXPECT_EQ(read.Text(), "ping");
  EXPECT_TRUE(sim::Output("COM2").empty());
}

using Reads = SimTest;

TEST_F(Reads, UnderMaxdwordZeroZeroAReadEndsAtOnceWithWhatHasArrived) {
  HANDLE file = AddAndOpen();
  COMMTIMEOUTS atOnce = kAtOnce;
  ASSERT_TRUE(SetCommTimeouts(file, &atOnce));
  Transfer empty(Transfer::kRead, file, 4);
  empty.Join();
  EXPECT_TRUE(empty.routineRan);
  EXPECT_EQ(empty.routineCode, 0u);
  EXPECT_EQ(empty.resultCount, 0u);
  sim::Feed("COM1", Bytes("ab"));
  Transfer some(Transfer::kRead, file, 4);
  some.Join();
  EXPECT_EQ(some.resultCount, 2u);
  // The buffer keeps its requested size of 4. Only the first two bytes were written, and
  // resultCount is what tells data from the untouched zeros.
  EXPECT_EQ(some.bytes, (std::vector<uint8_t>{'a', 'b', 0, 0}));
}

TEST_F(Reads, UnderZeroTimeoutsAReadWaitsForEveryByte) {
  HANDLE file = AddAndOpen();
  Transfer read(Transfer::kRead, file, 4);
  // The read has to be waiting before the feed, or "ab" would land in the input queue and the
  // length checked below would be 2.
  WaitFor([] { return PendingOn("COM1") == 1; }, "the read to pend");
  sim::Feed("COM1", Bytes("ab"));
  EXPECT_EQ(sim::Inspect("COM1").inputLength, 0u) << "arrived bytes go into the waiting read";
  EXPECT_EQ(PendingOn("COM1"), 1u);
  // The read holds 2 of its 4 bytes, takes "cd" and ends. The other two, "ef", stay in the input
  // queue, hence the length of 2 below.
  sim::Feed("COM1", Bytes("cdef"));
  read.Join();
  EXPECT_EQ(read.Text(), "abcd");
  EXPECT_EQ(sim::Inspect("COM1").inputLength, 2u);
}

TEST_F(Reads, ReadFileAnswersAtOnceOrPendingAndGetOverlappedResultWaits) {
  HANDLE file = AddAndOpen();
  COMMTIMEOUTS atOnce = kAtOnce;
  ASSERT_TRUE(SetCommTimeouts(file, &atOnce));
  sim::Feed("COM1", Bytes("xy"));
  uint8_t buffer[4] = {};
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD count = 99;
  EXPECT_TRUE(ReadFile(file, buffer, 4, &count, &overlapped));
  EXPECT_EQ(count, 2u);

  COMMTIMEOUTS waitAll = {};
  ASSERT_TRUE(SetCommTimeouts(file, &waitAll));
  EXPECT_FALSE(ReadFile(file, buffer, 2, &count, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  BOOL ok = FALSE;
  // The feed may come before or after this wait begins, and the result is the same either way. ok
  // and count are written on this thread, so they are read only after the join.
  std::thread waiter([&] { ok = GetOverlappedResult(file, &overlapped, &count, TRUE); });
  sim::Feed("COM1", Bytes("zw"));
  waiter.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "zw");
  EXPECT_TRUE(CloseHandle(overlapped.hEvent));
  EXPECT_EQ(sim::GetCounts().events, 0u);
}

TEST_F(Reads, APendedReadFileStartsForRealAndReportsThroughGetOverlappedResult) {
  HANDLE file = AddAndOpen();
  COMMTIMEOUTS atOnce = kAtOnce;
  ASSERT_TRUE(SetCommTimeouts(file, &atOnce));
  sim::Feed("COM1", Bytes("xy"));
  // Two bytes are waiting, so under these time-outs ReadFile would return TRUE at once. Pend makes
  // the next call answer ERROR_IO_PENDING instead, while the read itself still collects "xy".
  sim::Pend("ReadFile");
  uint8_t buffer[4] = {};
  OVERLAPPED overlapped = {};
  DWORD count = 99;
  EXPECT_FALSE(ReadFile(file, buffer, 4, &count, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(GetOverlappedResult(file, &overlapped, &count, TRUE));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "xy");
  sim::Feed("COM1", Bytes("z"));
  EXPECT_TRUE(ReadFile(file, buffer, 4, &count, &overlapped)) << "only the next call pends";
  EXPECT_EQ(count, 1u);
  EXPECT_THROW(sim::Pend("ReadFileEx"), std::invalid_argument);
}

using EndingPendingIo = SimTest;

TEST_F(EndingPendingIo, CancelCloseAndUnplugEndReadsWritesAndFlushes) {
  const struct {
    const char* how;
    DWORD code;
    bool unplugs;
  } cases[] = {{"CancelIoEx", ERROR_OPERATION_ABORTED, false},
               {"CloseHandle", ERROR_OPERATION_ABORTED, false},
               {"RemoveDevice", sim::kDefaultRemovalCode, true},
               {"RemoveDevice 31", 31, true}};
  for (const auto& c : cases) {
    sim::Reset();
    HANDLE file = AddAndOpen("COM1", Held());
    Transfer read(Transfer::kRead, file, 4);
    Transfer write(Transfer::kWrite, file, Bytes("x"));
    Drain drain(file);
    // All three must be pending before the ending is triggered. One that started after the cancel
    // would not be ended by it, and its join would hang.
    WaitFor([] { return PendingOn("COM1") == 3; }, "read, write and flush to pend");
    const std::string how = c.how;
    if (how == "CancelIoEx") {
      EXPECT_TRUE(CancelIoEx(file, nullptr));
    }
    if (how == "CloseHandle") {
      EXPECT_TRUE(CloseHandle(file));
    }
    if (c.unplugs) sim::RemoveDevice("COM1", c.code);
    for (Transfer* transfer : {&read, &write}) {
      transfer->Join();
      EXPECT_TRUE(transfer->routineRan && transfer->routineOnIssuer) << how;
      EXPECT_EQ(transfer->routineCode, c.code) << how;
      // The transfer reports its end even when its handle is gone.
      EXPECT_FALSE(transfer->resultOk) << how;
      EXPECT_EQ(transfer->resultError, c.code) << how;
      EXPECT_EQ(transfer->overlapped.Internal, c.code) << how;
    }
    drain.Join();
    EXPECT_FALSE(drain.ok) << how;
    EXPECT_EQ(drain.error, c.code) << how;
    if (!c.unplugs) {
      EXPECT_TRUE(sim::Output("COM1").empty()) << how << ": the aborted write was sent";
    }
  }
}

TEST_F(EndingPendingIo, AnUnpluggedDeviceFailsWithItsCodeClosesAndNoLongerOpens) {
  HANDLE file = AddAndOpen();
  sim::RemoveDevice("COM1", 31);
  // The odd starting value shows that a failed call leaves the out-parameter as it was.
  DWORD mask = 0xDEADBEEF;
  EXPECT_FALSE(GetCommMask(file, &mask));
  EXPECT_EQ(GetLastError(), 31u);
  EXPECT_EQ(mask, 0xDEADBEEFu);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(EndingPendingIo, CancelIoExWithNothingPendingFailsWithNotFound) {
  EXPECT_FALSE(CancelIoEx(AddAndOpen(), nullptr));
  EXPECT_EQ(GetLastError(), 1168u);
}

TEST_F(EndingPendingIo, PurgeCommAbortsPendingWritesOnlyWithTxabort) {
  const struct {
    DWORD flags;
    bool endsWrite;
  } cases[] = {{PURGE_TXABORT, true},
               {PURGE_RXCLEAR, false},
               {PURGE_TXCLEAR, false},
               {PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR, true}};
  for (const auto& c : cases) {
    sim::Reset();
    HANDLE file = AddAndOpen("COM1", Held());
    Transfer read(Transfer::kRead, file, 4);
    Transfer write(Transfer::kWrite, file, Bytes("x"));
    Drain drain(file);
    WaitFor([] { return PendingOn("COM1") == 3; }, "read, write and flush to pend");
    EXPECT_TRUE(PurgeComm(file, c.flags));
    // Three operations pend, and TXABORT ends the write alone, leaving 2. PurgeComm finishes the
    // write before it returns, so no wait is needed here.
    EXPECT_EQ(PendingOn("COM1"), c.endsWrite ? 2u : 3u) << "flags " << c.flags;
    // What the purge left ends with the unplug's code instead of 995.
    sim::RemoveDevice("COM1", 31);
    read.Join();
    write.Join();
    drain.Join();
    EXPECT_EQ(read.routineCode, 31u) << "flags " << c.flags << ": a purge does not end a read";
    EXPECT_EQ(drain.error, 31u) << "flags " << c.flags << ": a purge does not end a drain";
    // A write the purge has ended is no longer pending when the device goes, so it keeps its first
    // code and the unplug does not replace it with 31.
    EXPECT_EQ(write.routineCode, c.endsWrite ? ERROR_OPERATION_ABORTED : 31u) << "flags " << c.flags;
  }
}

TEST_F(EndingPendingIo, PurgeCommRxclearEmptiesTheInputQueueAndTxclearDoesNot) {
  HANDLE file = AddAndOpen();
  sim::Feed("COM1", Bytes("abc"));
  // TXCLEAR goes first, while the three bytes are still queued. After RXCLEAR the queue would be
  // empty whatever TXCLEAR did.
  EXPECT_TRUE(PurgeComm(file, PURGE_TXCLEAR));
  EXPECT_EQ(sim::Inspect("COM1").inputLength, 3u);
  EXPECT_TRUE(PurgeComm(file, PURGE_RXCLEAR));
  EXPECT_EQ(sim::Inspect("COM1").inputLength, 0u);
}

TEST_F(EndingPendingIo, FlushFileBuffersBlocksWhileTheOutputIsHeld) {
  HANDLE file = AddAndOpen("COM1", Held());
  // Nothing was written, so it is the hold itself that blocks the flush, not bytes waiting to go
  // out.
  Drain drain(file);
  WaitFor([] { return PendingOn("COM1") == 1; }, "the flush to block");
  sim::Configure("COM1", sim::DeviceSettings{{}, {}, {}, {}, false});
  drain.Join();
  EXPECT_TRUE(drain.ok);
}

}  // namespace

TEST_F(EndingPendingIo, ClearCommErrorReportsTheLineErrorsGivenOnceAndThenNone) {
  HANDLE file = AddAndOpen("COM1");
  sim::DeviceSettings errors;
  errors.lineErrors = CE_FRAME;
  sim::Configure("COM1", errors);
  errors.lineErrors = CE_BREAK;
  // The second Configure adds to the errors not yet reported instead of replacing them, so one
  // ClearCommError returns both bits. That call also zeroes the stored word, and the next one
  // reports 0.
  sim::Configure("COM1", errors);
  DWORD reported = 0;
  COMSTAT status = {};
  EXPECT_TRUE(ClearCommError(file, &reported, &status));
  EXPECT_EQ(reported, DWORD{CE_FRAME | CE_BREAK});
  EXPECT_TRUE(ClearCommError(file, &reported, &status));
  EXPECT_EQ(reported, 0u);
}

TEST_F(EndingPendingIo, ClearCommErrorReportsNoLineErrorsAndTheBytesWaitingInAndHeldOut) {
  HANDLE file = AddAndOpen("COM1", Held());
  sim::Feed("COM1", Bytes("abcde"));
  Transfer write(Transfer::kWrite, file, Bytes("xyz"));
  WaitFor([] { return PendingOn("COM1") == 1; }, "the write to pend");
  DWORD errors = 0xDEADBEEF;
  COMSTAT status = {};
  EXPECT_TRUE(ClearCommError(file, &errors, &status));
  EXPECT_EQ(errors, 0u);
  // No read is pending, so all five fed bytes stay queued. The held write has sent none of its
  // three, and cbOutQue sums length minus done over pending writes: 3 - 0 = 3.
  EXPECT_EQ(status.cbInQue, 5u);
  EXPECT_EQ(status.cbOutQue, 3u);
  // The hold is released before the join because the write would otherwise pend for ever.
  sim::Configure("COM1", sim::DeviceSettings{{}, {}, {}, {}, false});
  write.Join();
  EXPECT_FALSE(ClearCommError(AsHandle(0x998), &errors, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
