// WaitCommEvent on the simulated platform: the events of the modem lines, of
// line errors and of input, as a Windows serial driver reports them.
#include "sim_fixture.h"

namespace {

class CommEvents : public SimTest {
 protected:
  static sim::DeviceSettings ModemStatus(DWORD bits) {
    sim::DeviceSettings settings;
    settings.modemStatus = bits;
    return settings;
  }

  static sim::DeviceSettings LineErrors(DWORD flags) {
    sim::DeviceSettings settings;
    settings.lineErrors = flags;
    return settings;
  }

  // A wait issued with an OVERLAPPED of its own; pending() tells whether it
  // still waits, result() waits for its end.
  struct Wait {
    OVERLAPPED overlapped = {};
    DWORD events = 0xDEAD;
    BOOL started = FALSE;
    DWORD error = 0;
  };

  static void Start(HANDLE file, Wait& wait) {
    wait.started = WaitCommEvent(file, &wait.events, &wait.overlapped);
    wait.error = wait.started ? 0 : GetLastError();
  }

  // A wait under the mask, which pends.
  static void StartPending(HANDLE file, DWORD mask, Wait& wait) {
    ASSERT_TRUE(SetCommMask(file, mask));
    Start(file, wait);
    ASSERT_EQ(wait.started, FALSE);
    ASSERT_EQ(wait.error, static_cast<DWORD>(ERROR_IO_PENDING));
  }

  // GetOverlappedResult's answer and its code.
  static std::pair<BOOL, DWORD> Result(HANDLE file, Wait& wait) {
    DWORD count = 0;
    BOOL ok = GetOverlappedResult(file, &wait.overlapped, &count, TRUE);
    return {ok, ok ? 0 : GetLastError()};
  }
};

TEST_F(CommEvents, APendingWaitEndsAtAChangeOfALineOfItsMaskOnly) {
  HANDLE file = AddAndOpen();
  Wait wait;
  StartPending(file, EV_CTS | EV_RLSD, wait);
  sim::Configure("COM1", ModemStatus(MS_DSR_ON));  // DSR: not in the mask
  EXPECT_EQ(PendingOn("COM1"), 1u);
  sim::Configure("COM1", ModemStatus(MS_DSR_ON | MS_CTS_ON | MS_RLSD_ON));
  EXPECT_EQ(Result(file, wait), std::make_pair(TRUE, DWORD{0}));
  EXPECT_EQ(wait.events, EV_CTS | EV_RLSD);
  EXPECT_EQ(PendingOn("COM1"), 0u);
  CloseHandle(file);
}

TEST_F(CommEvents, WhatHappenedBeforeTheWaitEndsItAtOnceAndOnce) {
  HANDLE file = AddAndOpen();
  ASSERT_TRUE(SetCommMask(file, EV_ERR | EV_BREAK | EV_RXCHAR));
  sim::Configure("COM1", LineErrors(CE_FRAME | CE_BREAK));
  sim::Feed("COM1", Bytes("x"));
  Wait first;
  Start(file, first);
  EXPECT_EQ(first.started, TRUE);
  EXPECT_EQ(first.events, EV_ERR | EV_BREAK | EV_RXCHAR);
  // The errors themselves are ClearCommError's.
  DWORD errors = 0;
  COMSTAT status;
  ASSERT_TRUE(ClearCommError(file, &errors, &status));
  EXPECT_EQ(errors, CE_FRAME | CE_BREAK);
  EXPECT_EQ(status.cbInQue, 1u);
  // Reported once: the next wait pends.
  Wait second;
  Start(file, second);
  EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(CancelIoEx(file, &second.overlapped));
  EXPECT_EQ(Result(file, second), std::make_pair(FALSE, DWORD{ERROR_OPERATION_ABORTED}));
  CloseHandle(file);
}

TEST_F(CommEvents, ANewMaskEndsAPendingWaitWithNoEventAndANullMaskIsRefused) {
  HANDLE file = AddAndOpen();
  Wait wait;
  StartPending(file, EV_CTS, wait);
  ASSERT_TRUE(SetCommMask(file, EV_CTS | EV_DSR));
  EXPECT_EQ(Result(file, wait), std::make_pair(TRUE, DWORD{0}));
  EXPECT_EQ(wait.events, 0u);

  ASSERT_TRUE(SetCommMask(file, 0));
  Wait refused;
  Start(file, refused);
  EXPECT_EQ(refused.started, FALSE);
  EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(file);
}

TEST_F(CommEvents, AnUnplugEndsAPendingWaitWithTheRemovalCode) {
  HANDLE file = AddAndOpen();
  Wait wait;
  StartPending(file, EV_RLSD, wait);
  sim::RemoveDevice("COM1", 1167);
  EXPECT_EQ(Result(file, wait), std::make_pair(FALSE, DWORD{1167}));
  CloseHandle(file);
}

}  // namespace
