// The driver side of transfers: how writes and reads start, take bytes and
// complete. Every function here runs with S().mutex held.
#include <algorithm>

#include "sim-windows/device.h"

namespace corvane::sim {

// The common ending of the transfers in this file. io->done must be final before the call, since
// it is copied to the OVERLAPPED and to the queued routine. Callers pass a pointer of their own,
// not the element of S().pending, which remove() destroys.
static void FinishIo(const std::shared_ptr<Io>& io, DWORD status) {
  S().pending.remove(io);
  io->finished = true;
  io->status = status;
  if (io->overlapped != nullptr) {
    io->overlapped->Internal = status;
    io->overlapped->InternalHigh = io->done;
  }
  // Queued even when the I/O ended inside the issuing call: Windows runs a
  // completion routine only in the issuing thread's next alertable wait.
  if (io->routine != nullptr) io->issuer->push_back({io->routine, status, io->done, io->overlapped, S().generation});
  S().changed.notify_all();
}

void FinishPending(const std::function<bool(const Io&)>& matches, DWORD status) {
  // Collected first, because FinishIo takes entries out of the list being walked.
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
  // A short write still succeeds: with length 10 and a limit of 4, four bytes go out, done is 4
  // and the rest is not retried.
  const DWORD count = std::min(io->length, device.writeLimit);
  device.output.insert(device.output.end(), io->source, io->source + count);
  if (auto peer = device.peer.lock()) {
    peer->input.insert(peer->input.end(), io->source, io->source + count);
    // The peer's waiting reads take these bytes before this write itself is finished.
    DeliverInput(peer);
  }
  io->done = count;
  FinishIo(io, ERROR_SUCCESS);
}

// The I/O returned may already be finished. A wait for events matches no branch below and stays
// pending until RaiseEvents or FinishPending ends it.
std::shared_ptr<Io> StartIo(IoKind kind, const DeviceHandle& handle, void* buffer, DWORD length, OVERLAPPED* ov,
                            LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  auto io = std::make_shared<Io>();
  io->kind = kind;
  io->device = handle.device;
  io->handle = handle.value;
  io->length = length;
  io->overlapped = ov;
  io->routine = routine;
  if (routine != nullptr) io->issuer = CurrentApcQueue();
  if (ov != nullptr) {
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
  }
  // Listed before any attempt to complete it, since DeliverInput finds reads only through this
  // list.
  S().pending.push_back(io);
  S().changed.notify_all();
  if (kind == IoKind::kWrite) {
    io->source = static_cast<const uint8_t*>(buffer);
    if (!handle.device->hold) CompleteWrite(io);
  } else if (kind == IoKind::kRead) {
    io->target = static_cast<uint8_t*>(buffer);
    io->atOnce = handle.device->timeouts.ReadIntervalTimeout == MAXDWORD;
    DeliverInput(handle.device);
    // Such a read never waits: it ends with what was there, even 0 bytes.
    if (!io->finished && io->atOnce) FinishIo(io, ERROR_SUCCESS);
  } else if (kind == IoKind::kFlush && !handle.device->hold) {
    FinishIo(io, ERROR_SUCCESS);
  }
  return io;
}

void DeliverInput(const std::shared_ptr<Device>& device) {
  if (!device->input.empty()) RaiseEvents(device, EV_RXCHAR);
  std::vector<std::shared_ptr<Io>> reads;
  for (const auto& io : S().pending) {
    if (io->device == device && io->kind == IoKind::kRead) reads.push_back(io);
  }
  // Reads are served in issue order. With 5 bytes of input and two reads of 4, the first finishes
  // and the second stays pending with done at 1. A read of length 0 finishes without input.
  for (const auto& io : reads) {
    const DWORD take = static_cast<DWORD>(std::min<size_t>(device->input.size(), io->length - io->done));
    std::copy_n(device->input.begin(), take, io->target + io->done);
    device->input.erase(device->input.begin(), device->input.begin() + take);
    io->done += take;
    if (io->done == io->length) FinishIo(io, ERROR_SUCCESS);
  }
}

void ReleaseOutput(const std::shared_ptr<Device>& device) {
  device->hold = false;
  std::vector<std::shared_ptr<Io>> held;
  for (const auto& io : S().pending) {
    if (io->device == device && (io->kind == IoKind::kWrite || io->kind == IoKind::kFlush)) held.push_back(io);
  }
  // Issue order makes a flush finish after the writes issued before it.
  for (const auto& io : held) {
    if (io->kind == IoKind::kWrite) {
      CompleteWrite(io);
    } else {
      FinishIo(io, ERROR_SUCCESS);
    }
  }
}

void RaiseEvents(const std::shared_ptr<Device>& device, DWORD events) {
  // Events are remembered even when nobody waits, so a later wait can still receive them.
  device->eventHistory |= events;
  std::vector<std::shared_ptr<Io>> waits;
  for (const auto& io : S().pending) {
    if (io->device == device && io->kind == IoKind::kWaitEvent) waits.push_back(io);
  }
  for (const auto& io : waits) {
    const DWORD happened = device->eventHistory & device->mask;
    // The first wait takes all the masked events at once, so a second one finds none and stays
    // pending.
    if (happened == 0) return;
    device->eventHistory &= ~happened;
    *io->events = happened;
    FinishIo(io, ERROR_SUCCESS);
  }
}

DWORD ModemEvents(DWORD before, DWORD after) {
  // A line counts when it changes either way: CTS before and CTS with DSR after gives EV_DSR
  // alone.
  const DWORD changed = before ^ after;
  DWORD events = 0;
  if (changed & MS_CTS_ON) events |= EV_CTS;
  if (changed & MS_DSR_ON) events |= EV_DSR;
  if (changed & MS_RLSD_ON) events |= EV_RLSD;
  if (changed & MS_RING_ON) events |= EV_RING;
  return events;
}

DWORD LineErrorEvents(DWORD errors) {
  DWORD events = 0;
  if (errors & CE_BREAK) events |= EV_BREAK;
  // Several of these errors together give one EV_ERR; a break adds its own event.
  if (errors & (CE_FRAME | CE_OVERRUN | CE_RXPARITY)) events |= EV_ERR;
  return events;
}

}  // namespace corvane::sim
