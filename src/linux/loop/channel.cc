#include "linux/loop/channel.h"

#include <napi.h>

#include <cerrno>

#include "frame/loop_callback.h"
#include "linux/port_record.h"
#include "frame/loop_context.h"
#include "linux/transfer/read_request.h"
#include "linux/transfer/write_request.h"

namespace {

// The head of a lane when it is a transfer that this channel serves now: a
// read that a flush sent back to read on is served once its loop has passed
// its place in the list of ended requests.
QueuedRequest* OwnHead(const LinuxPort& port, Lane lane, const Channel* channel) {
  QueuedRequest* head = port.queue.Head(lane);
  if (!head || head->channel != channel || head->handedOver) return nullptr;
  return head;
}

}  // namespace

Channel* Channel::Of(LoopContext& context, const std::shared_ptr<LinuxPort>& port, int& code) {
  for (Channel* channel : port->channels) {
    if (&channel->context == &context) return channel;
  }
  auto* channel = new Channel(context, port);
  channel->watch = FdWatch::Make(context, port->fd, *channel, code);
  if (!channel->watch) {
    delete channel;
    return nullptr;
  }
  port->channels.push_back(channel);
  context.AddClient(channel);
  return channel;
}

Channel::Channel(LoopContext& context, std::shared_ptr<LinuxPort> port) : context(context), port(std::move(port)) {}

void Channel::UpdateWatch() {
  bool reading = OwnHead(*port, Lane::kReads, this) != nullptr;
  if (reading) keepReadable = true;
  int wanted = (OwnHead(*port, Lane::kOutput, this) ? FdWatch::kWritable : 0) |
               (reading || keepReadable ? FdWatch::kReadable : 0);
  if (wanted == watching) return;
  watching = wanted;
  watch->Set(wanted);
}

void Channel::Serve(int ready, bool failed) {
  LinuxPort& owner = *port;
  {
    std::lock_guard<std::mutex> guard(owner.mutex);
    if (!owner.closing) {
      // Writes as long as the kernel takes bytes and the next write is this
      // loop's too.
      while (QueuedRequest* head = OwnHead(owner, Lane::kOutput, this)) {
        auto* write = static_cast<WriteRequest*>(head);
        // After an error report a write that the fd still does not answer
        // ends with EIO.
        if (!write->Send(owner.fd)) {
          if (!failed) break;
          write->Fail(EIO);
        }
        owner.FinishHead(Lane::kOutput, this);
      }
      // One read per report of input; the next waits for the next report,
      // unless the port holds input already (marked_stream.h).
      if (ready & FdWatch::kReadable || failed || owner.input.HasInput()) {
        if (QueuedRequest* head = OwnHead(owner, Lane::kReads, this)) {
          auto* read = static_cast<ReadRequest*>(head);
          bool ended = read->Receive(owner.fd);
          if (!ended && failed) {
            read->Fail(EIO);
            ended = true;
          }
          if (ended) {
            // Bytes from before a flush of the input that comes before
            // its callback are not handed out (ReadRequest).
            if (!read->failed()) read->Taken();
            owner.FinishHead(Lane::kReads, this);
          }
        } else {
          keepReadable = false;
        }
      }
      if (owner.input.HasInput() && OwnHead(owner, Lane::kReads, this)) context.Wake(this);
      UpdateWatch();
      return;
    }
  }
  // close has ended this loop's transfers on the port already.
  Detach();
}

void Channel::OnFdReady(int ready, bool failed) {
  LoopContext& loop = context;
  // A read looks its Buffer up while it is served.
  LoopScope scope(loop.env());
  if (failed) {
    // The fd reported an error condition and the watch has stopped: each
    // head tries once more and so fails with the device's own error (EIO
    // when the other end has gone).
    watching = 0;
    Serve(0, true);
  } else {
    // Hangup and errors are reported as readable and writable: the read or
    // write then fails with the device's error.
    Serve(ready);
  }
  // The channel may be gone once callbacks have run.
  loop.RunCallbacks();
}

void Channel::Detach() {
  // From here on the loop never uses the fd.
  watch.reset();
  context.RemoveClient(this);
  port->ChannelLeft(this);
  delete this;
}
