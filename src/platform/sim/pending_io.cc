// The driver side of transfers: how writes and reads start, take bytes and
// complete. Every function here runs with S().mutex held.
#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/sim/device.h"
#include "platform/sim/state.h"

namespace corvane::sim {

// Starts, feeds and ends simulated writes and reads. A transfer either completes inside StartWrite
// or StartRead, or waits in S().pending until input arrives, held output is released, a deadline
// passes or a caller ends it through FinishPending. Each ending goes through FinishIo, which takes
// the transfer off the list, fills the OVERLAPPED, signals the event, queues the routine and wakes
// the waiters. Because FinishIo changes the list, the functions that end transfers first copy the
// ones they want and only then finish them.
void FinishIo(const std::shared_ptr<Io>& io, DWORD status) {
  State& s = S();
  s.pending.remove(io);
  io->finished = true;
  io->status = status;
  if (io->overlapped != nullptr) {
    io->overlapped->Internal = status;
    io->overlapped->InternalHigh = io->done;
  }
  if (io->event != 0) SignalEvent(io->event);
  // Queued even when the I/O ended inside the issuing call: Windows runs a
  // completion routine only in the issuing thread's next alertable wait.
  if (io->routine != nullptr) {
    io->issuer->items.push_back({io->routine, status, io->done, io->overlapped, s.generation});
  }
  s.changed.notify_all();
}

void FinishPending(const std::function<bool(const Io&)>& matches, DWORD status) {
  std::vector<std::shared_ptr<Io>> ending;
  for (const auto& io : S().pending) {
    if (matches(*io)) ending.push_back(io);
  }
  for (const auto& io : ending) FinishIo(io, status);
}

// Sends up to the write limit; the bytes are read from the caller's buffer
// only now, as a driver would.
static void CompleteWrite(const std::shared_ptr<Io>& io) {
  Device& device = *io->device;
  // Without a limit the whole length goes out. With a limit of 4, a write of 10 bytes sends 4 and
  // still succeeds, with 4 as its count.
  const DWORD count = std::min(io->length, device.writeLimit.value_or(io->length));
  device.output.insert(device.output.end(), io->source, io->source + count);
  // The peer is held weakly, so once it is gone the bytes go to the output alone. Reads waiting on
  // the peer are served before this write itself finishes.
  if (auto peer = device.peer.lock()) {
    peer->input.insert(peer->input.end(), io->source, io->source + count);
    DeliverInput(peer);
  }
  io->done = count;
  FinishIo(io, ERROR_SUCCESS);
}

static std::shared_ptr<Io> NewIo(IoKind kind, const DeviceHandle& handle, DWORD length, OVERLAPPED* ov,
                                 LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  auto io = std::make_shared<Io>();
  io->kind = kind;
  io->device = handle.device;
  io->handle = handle.value;
  io->length = length;
  io->overlapped = ov;
  io->routine = routine;
  // The queue has to be taken here, in the issuing thread, because another thread such as the read
  // timer may finish the transfer.
  if (routine != nullptr) io->issuer = CurrentApcQueue();
  if (ov != nullptr) {
    ov->Internal = ERROR_IO_PENDING;
    ov->InternalHigh = 0;
  }
  return io;
}

std::shared_ptr<Io> StartWrite(const DeviceHandle& handle, const uint8_t* source, DWORD length, OVERLAPPED* ov,
                               LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  auto io = NewIo(IoKind::kWrite, handle, length, ov, routine);
  io->source = source;
  // A held write only joins the list and keeps the bare pointer, so the caller's buffer must stay
  // valid until the write ends.
  if (handle.device->hold) {
    S().pending.push_back(io);
  } else {
    CompleteWrite(io);
  }
  return io;
}

static void StartReadTimer();

std::shared_ptr<Io> StartRead(const DeviceHandle& handle, uint8_t* target, DWORD length, OVERLAPPED* ov,
                              LPOVERLAPPED_COMPLETION_ROUTINE routine, uint64_t event) {
  auto io = NewIo(IoKind::kRead, handle, length, ov, routine);
  io->target = target;
  io->event = event;
  const COMMTIMEOUTS& t = handle.device->timeouts;
  const auto now = Clock::now();
  // With these timeouts a read never waits. The next case ends at the first byte or when the
  // constant runs out, and any other setting waits for the full length, the total time or a gap
  // between bytes.
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
    io->rule = ReadRule::kAtOnce;
  } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
             t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
    io->rule = ReadRule::kFirstByte;
    io->totalDeadline = now + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
  } else {
    io->rule = ReadRule::kWhole;
    // Widened to 64 bits so that the product cannot wrap. A multiplier of 10, a length of 100 and
    // a constant of 500 give 1500 ms; a total of 0 sets no deadline.
    const uint64_t total = uint64_t{t.ReadTotalTimeoutMultiplier} * length + t.ReadTotalTimeoutConstant;
    if (total > 0) io->totalDeadline = now + std::chrono::milliseconds(total);
    io->interval = t.ReadIntervalTimeout;
  }
  // The read must be on the list before DeliverInput runs, which serves only reads it finds there.
  // Older reads of the device stand ahead of it and get their bytes first.
  S().pending.push_back(io);
  DeliverInput(handle.device);
  // Comes after the delivery, so the read keeps whatever input was there and succeeds even with 0
  // bytes.
  if (!io->finished && io->rule == ReadRule::kAtOnce) FinishIo(io, ERROR_SUCCESS);
  if (!io->finished && (io->totalDeadline || io->interval != 0)) StartReadTimer();
  return io;
}

void DeliverInput(const std::shared_ptr<Device>& device) {
  std::vector<std::shared_ptr<Io>> reads;
  for (const auto& io : S().pending) {
    if (io->device == device && io->kind == IoKind::kRead) reads.push_back(io);
  }
  for (const auto& io : reads) {
    // With 8 bytes of input and a read of 5 that already has 2, this takes 3 and leaves 5 for the
    // next read.
    const DWORD take = static_cast<DWORD>(std::min<size_t>(device->input.size(), io->length - io->done));
    if (take > 0) {
      std::copy_n(device->input.begin(), take, io->target + io->done);
      device->input.erase(device->input.begin(), device->input.begin() + take);
      io->done += take;
      io->lastByte = Clock::now();
    }
    // A read of length 0 ends here at once, since 0 bytes done is already its full length.
    if (io->done == io->length || (io->rule == ReadRule::kFirstByte && io->done > 0)) FinishIo(io, ERROR_SUCCESS);
  }
}

void ReleaseOutput(const std::shared_ptr<Device>& device) {
  device->hold = false;
  std::vector<std::shared_ptr<Io>> held;
  for (const auto& io : S().pending) {
    if (io->device == device && io->kind != IoKind::kRead) held.push_back(io);
  }
  for (const auto& io : held) {
    if (io->kind == IoKind::kWrite) {
      CompleteWrite(io);
    } else {
      FinishIo(io, ERROR_SUCCESS);
    }
  }
}

// The earlier of the total deadline and the interval gap, or no value for a read without a time
// limit. The gap counts only after a first byte: with an interval of 50 ms and the last byte at
// 120 ms it ends at 170 ms, ahead of a total deadline at 500 ms.
static std::optional<Clock::time_point> DeadlineOf(const Io& io) {
  std::optional<Clock::time_point> deadline = io.totalDeadline;
  if (io.interval != 0 && io.done > 0) {
    const auto gap = io.lastByte + std::chrono::milliseconds(io.interval);
    if (!deadline || gap < *deadline) deadline = gap;
  }
  return deadline;
}

// A read that times out succeeds with the bytes it has, as on Windows.
void ExpireReads(Clock::time_point now) {
  FinishPending(
      [now](const Io& io) {
        const auto deadline = io.kind == IoKind::kRead ? DeadlineOf(io) : std::nullopt;
        return deadline && *deadline <= now;
      },
      ERROR_SUCCESS);
}

std::optional<Clock::time_point> NextReadDeadline() {
  std::optional<Clock::time_point> next;
  for (const auto& io : S().pending) {
    const auto deadline = io->kind == IoKind::kRead ? DeadlineOf(*io) : std::nullopt;
    if (deadline && (!next || *deadline < *next)) next = deadline;
  }
  return next;
}

// One thread of the simulator's own ends timed reads, started with the first
// one. It is not a simulated thread: Reset does not wait for it.
static void StartReadTimer() {
  static bool started = false;
  if (started) return;
  started = true;
  std::thread([] {
    Lock lock(S().mutex);
    for (;;) {
      // A notification can end the wait early, so the nearest deadline is worked out anew in each
      // round. ExpireReads compares with the clock, so an early wake ends no read before its time.
      if (auto next = NextReadDeadline()) {
        S().changed.wait_until(lock, *next);
      } else {
        S().changed.wait(lock);
      }
      ExpireReads(Clock::now());
    }
  }).detach();
}

}  // namespace corvane::sim
