// The one queue of the requests that act on an open port, for the whole
// process, whatever thread calls them: every request takes its place in it
// at its call. The queue has three lanes, and only the head of a lane is
// served:
//  - reads: a read waits only for the reads called before it;
//  - output: writes, drains, breaks, flushes of the output where a system
//    queues them, and set, update, get and getBaudRate: each waits only for
//    the output called before it, and the output called after it waits for
//    it, so that a set called after a write acts once that write has been
//    handed over;
//  - lines: the waits for a change of the modem lines (waitLines), which no
//    other request waits for and which wait for no other: one change ends
//    every wait of the lane at once.
// Nothing waits for a pending read (a read waits without limit for its first
// byte), and close waits for nothing: it ends what the queue holds.
//
// The rules of the queue are here, once; each system's port record keeps one
// queue under its port's lock and says how the head of a lane is served and
// how what is in flight is cancelled. Every call here is made with that lock
// held.
#ifndef CORVANE_FRAME_REQUEST_QUEUE_H_
#define CORVANE_FRAME_REQUEST_QUEUE_H_

#include <algorithm>
#include <cstdint>
#include <deque>

enum class Lane { kReads, kOutput, kLines };

// A request's place in its port's queue; the system's request type derives
// from it.
struct QueuePlace {
  explicit QueuePlace(Lane lane) : lane(lane) {}

  const Lane lane;
  // In its lane now.
  bool queued = false;
  // The order of the calls on the port: a request that goes back into its
  // lane (a read that reads on after a flush) goes back to its place.
  uint64_t number = 0;
};

template <typename Request>
class RequestQueue {
 public:
  using Requests = std::deque<Request*>;

  // At the call: the request takes the last place of its lane. True when it
  // heads the lane.
  bool Add(Request* request) {
    Requests& own = Of(request->lane);
    request->queued = true;
    request->number = ++calls;
    own.push_back(request);
    return own.size() == 1;
  }

  // A request that left its lane goes back to its place by call order.
  // True when it heads the lane.
  bool Restore(Request* request) {
    Requests& own = Of(request->lane);
    request->queued = true;
    auto at = std::find_if(own.begin(), own.end(),
                           [&](const Request* queued) { return queued->number > request->number; });
    return own.insert(at, request) == own.begin();
  }

  Request* Head(Lane lane) const {
    const Requests& own = Of(lane);
    return own.empty() ? nullptr : own.front();
  }

  // The request leaves its lane, wherever it is. True when it was the head.
  bool Remove(Request* request) {
    Requests& own = Of(request->lane);
    auto found = std::find(own.begin(), own.end(), request);
    if (found == own.end()) return false;
    bool wasHead = found == own.begin();
    own.erase(found);
    request->queued = false;
    return wasHead;
  }

  // Every request of the lane for which take(request) holds leaves it, in
  // call order, and is handed to end(request). True when the head changed.
  template <typename Take, typename End>
  bool TakeWhere(Lane lane, Take take, End end) {
    Requests& own = Of(lane);
    Request* head = own.empty() ? nullptr : own.front();
    Requests taken;
    for (auto it = own.begin(); it != own.end();) {
      if (take(*it)) {
        (*it)->queued = false;
        taken.push_back(*it);
        it = own.erase(it);
      } else {
        ++it;
      }
    }
    for (Request* request : taken) end(request);
    return (own.empty() ? nullptr : own.front()) != head;
  }

  const Requests& Of(Lane lane) const { return lane == Lane::kReads ? reads : lane == Lane::kOutput ? output : lines; }
  Requests& Of(Lane lane) { return lane == Lane::kReads ? reads : lane == Lane::kOutput ? output : lines; }
  bool empty() const { return reads.empty() && output.empty() && lines.empty(); }

 private:
  Requests reads;
  Requests output;
  Requests lines;
  uint64_t calls = 0;
};

#endif  // CORVANE_FRAME_REQUEST_QUEUE_H_
