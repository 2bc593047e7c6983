#include "linux/loop/channel.h"

#include <napi.h>

#include <cerrno>

#include "frame/loop_callback.h"
#include "linux/linux_port.h"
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
  if (int status = uv_poll_init(context.loop(), &channel->poll, port->fd)) {
    delete channel;
    code = -status;
    return nullptr;
  }
  channel->poll.data = channel;
  // The loop is kept alive by its outstanding requests, not by the poll.
  uv_unref(reinterpret_cast<uv_handle_t*>(&channel->poll));
  port->channels.push_back(channel);
  context.AddClient(channel);
  return channel;
}

Channel::Channel(LoopContext& context, std::shared_ptr<LinuxPort> port) : context(context), port(std::move(port)) {}

void Channel::UpdateWatch() {
  bool reading = OwnHead(*port, Lane::kReads, this) != nullptr;
  if (reading) keepReadable = true;
  int wanted = (OwnHead(*port, Lane::kOutput, this) ? UV_WRITABLE : 0) | (reading || keepReadable ? UV_READABLE : 0);
  if (wanted == watching) return;
  watching = wanted;
  if (wanted) {
    uv_poll_start(&poll, wanted, OnPoll);
  } else {
    uv_poll_stop(&poll);
  }
}

void Channel::Serve(int ready, bool failed) {
  if (detached) return;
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
      // One read per report of input; the next waits for the next report.
      if (ready & UV_READABLE || failed) {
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
      UpdateWatch();
      return;
    }
  }
  // close has ended this loop's transfers on the port already.
  Detach();
}

void Channel::OnPoll(uv_poll_t* handle, int status, int events) {
  auto* channel = static_cast<Channel*>(handle->data);
  LoopContext& context = channel->context;
  // A read looks its Buffer up while it is served.
  LoopScope scope(context.env());
  if (status < 0) {
    // The fd reported an error condition (libuv says EBADF for any) and the
    // handle is stopped: each head tries once more and so fails with the
    // device's own error (EIO when the other end has gone).
    channel->watching = 0;
    channel->Serve(0, true);
  } else {
    // Hangup and errors are reported as readable and writable: the read or
    // write then fails with the device's error.
    channel->Serve(events);
  }
  // The channel may be gone once callbacks have run.
  context.RunCallbacks();
}

void Channel::Detach() {
  if (detached) return;
  detached = true;
  // uv_close stops the poll at once: from here on the loop never uses the fd.
  uv_close(reinterpret_cast<uv_handle_t*>(&poll), OnClosed);
  context.RemoveClient(this);
  port->ChannelLeft(this);
}

void Channel::OnClosed(uv_handle_t* handle) { delete static_cast<Channel*>(handle->data); }
