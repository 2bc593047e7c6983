#include "linux/transfer/channel.h"

#include <cerrno>
#include <mutex>

void Channel::Queue(Napi::Env env, const std::shared_ptr<LinuxPort>& port, Direction direction,
                    std::unique_ptr<Transfer> transfer) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok) throw Napi::Error::New(env);

  Channel* channel = nullptr;
  int code = 0;
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    // close has taken the port out of the table since it was found.
    if (port->closing) code = EBADF;
    for (Channel* existing : port->channels) {
      if (existing->env == static_cast<napi_env>(env)) channel = existing;
    }
    if (!code && !channel) {
      channel = new Channel(env, loop, port);
      if (channel->Init(code)) {
        port->channels.push_back(channel);
      } else {
        channel = nullptr;
      }
    }
    if (direction == Direction::kWrite) transfer->number = port->nextWriteNumber++;
  }
  if (!channel) return Transfer::FailLater(env, std::move(transfer), code);
  channel->Add(direction, std::move(transfer));
}

Channel::Channel(napi_env env, uv_loop_t* loop, std::shared_ptr<LinuxPort> port)
    : env(env), loop(loop), port(std::move(port)) {}

bool Channel::Init(int& code) {
  poll = new uv_poll_t;
  if (int status = uv_poll_init(loop, poll, port->fd)) {
    delete poll;
    delete this;
    code = -status;
    return false;
  }
  poll->data = this;
  async = new uv_async_t;
  uv_async_init(loop, async, OnWake);  // fails only for a bad loop
  async->data = this;
  // Neither keeps the loop alive: a waiting transfer does, through the poll.
  uv_unref(reinterpret_cast<uv_handle_t*>(async));
  check = new uv_check_t;
  uv_check_init(loop, check);
  check->data = this;
  idle = new uv_idle_t;
  uv_idle_init(loop, idle);
  idle->data = this;
  openHandles = 4;
  napi_add_async_cleanup_hook(env, OnTeardown, this, &cleanupHook);
  return true;
}

void Channel::Add(Direction direction, std::unique_ptr<Transfer> transfer) {
  auto& queue = direction == Direction::kRead ? reads : writes;
  queue.push_back(std::move(transfer));
  if (queue.size() == 1) TryAtCall(direction);
  UpdateEvents();
}

void Channel::TryAtCall(Direction direction) {
  auto& queue = direction == Direction::kRead ? reads : writes;
  // A read that found nothing is not tried again before the poll reports
  // input: on a terminal even a read that finds nothing is costly.
  if (direction == Direction::kRead && !mayHaveInput) return;
  if (!queue.front()->Step(port->fd)) {
    if (direction == Direction::kRead) mayHaveInput = false;
    return;
  }
  finished.push_back({direction, std::move(queue.front())});
  queue.pop_front();
  // Starting a started handle changes nothing.
  uv_check_start(check, OnCheck);
  uv_idle_start(idle, [](uv_idle_t*) {});
}

void Channel::CallBackFinished() {
  uv_check_stop(check);
  uv_idle_stop(idle);
  // What the callbacks finish at their call joins this round while it is
  // writes; after a read the rest waits for the next round, when the loop
  // has polled once more: a stream of reads that each find bytes waiting
  // must not hold the loop from the other ports' transfers.
  bool readCalledBack = false;
  while (!finished.empty() && !readCalledBack) {
    for (size_t count = finished.size(); count > 0 && !finished.empty(); --count) {
      Finished done = std::move(finished.front());
      finished.pop_front();
      readCalledBack = readCalledBack || done.direction == Direction::kRead;
      done.transfer->CallBack(env);
    }
  }
}

void Channel::OnCheck(uv_check_t* handle) {
  auto* channel = static_cast<Channel*>(handle->data);
  Napi::HandleScope scope(channel->env);
  channel->CallBackFinished();
  channel->UpdateEvents();
}

void Channel::ServeWrites() {
  // Writes that finished at their call were made before any still queued.
  CallBackFinished();
  while (!writes.empty() && writes.front()->Step(port->fd)) {
    std::unique_ptr<Transfer> done = std::move(writes.front());
    writes.pop_front();
    // The callback may queue more: the queue is consistent before it runs.
    done->CallBack(env);
  }
}

void Channel::ServeReads() {
  CallBackFinished();
  while (!reads.empty() && reads.front()->Step(port->fd)) {
    std::unique_ptr<Transfer> done = std::move(reads.front());
    reads.pop_front();
    done->CallBack(env);
  }
}

void Channel::EndAll(std::deque<std::unique_ptr<Transfer>>& queue, int code) {
  while (!queue.empty()) {
    std::unique_ptr<Transfer> done = std::move(queue.front());
    queue.pop_front();
    done->End(code);
    done->CallBack(env);
  }
}

void Channel::UpdateEvents(bool keepReadable) {
  if (detached) return;
  // Between two reads the fd stays watched for input, so that a loop of
  // reads does not re-arm the poll each time; the first input that finds no
  // read waiting stops it (keepReadable false). An idle channel never keeps
  // the loop alive.
  bool waiting = !reads.empty() || !writes.empty();
  int wanted = (reads.empty() ? 0 : UV_READABLE) | (writes.empty() ? 0 : UV_WRITABLE);
  if (keepReadable) wanted |= events & UV_READABLE;
  if (wanted != events) {
    events = wanted;
    if (wanted) {
      uv_poll_start(poll, wanted, OnPoll);
    } else {
      uv_poll_stop(poll);
    }
  }
  if (waiting) {
    uv_ref(reinterpret_cast<uv_handle_t*>(poll));
  } else {
    uv_unref(reinterpret_cast<uv_handle_t*>(poll));
  }
}

void Channel::OnPoll(uv_poll_t* handle, int status, int events) {
  auto* channel = static_cast<Channel*>(handle->data);
  // A read looks its Buffer up while it steps.
  Napi::HandleScope scope(channel->env);
  if (status < 0) {
    // The fd reported an error condition (libuv says EBADF for any) and the
    // handle is stopped. Each transfer tries once more and so fails with the
    // device's own error (EIO when the other end has gone); one that the fd
    // still does not answer ends with EIO.
    channel->events = 0;
    channel->ServeWrites();
    channel->ServeReads();
    channel->EndAll(channel->writes, EIO);
    channel->EndAll(channel->reads, EIO);
  } else {
    // Hangup and errors are reported as readable and writable: the read or
    // write then fails with the device's error.
    if (events & UV_WRITABLE) channel->ServeWrites();
    if (events & UV_READABLE) {
      bool unwanted = channel->reads.empty();
      channel->mayHaveInput = true;
      channel->ServeReads();
      // A read still waiting has just found nothing.
      if (!channel->reads.empty()) channel->mayHaveInput = false;
      // Input that found no read waiting: stop watching for more.
      if (unwanted) return channel->UpdateEvents(/*keepReadable=*/false);
    }
  }
  channel->UpdateEvents();
}

void Channel::OnWake(uv_async_t* handle) {
  auto* channel = static_cast<Channel*>(handle->data);
  if (channel->detached) return;
  Napi::HandleScope scope(channel->env);
  bool closing;
  uint64_t cancelBefore;
  {
    std::lock_guard<std::mutex> guard(channel->port->mutex);
    closing = channel->port->closing;
    cancelBefore = channel->port->cancelWritesBefore;
  }
  auto& writes = channel->writes;
  while (!writes.empty() && writes.front()->number < cancelBefore) {
    std::unique_ptr<Transfer> done = std::move(writes.front());
    writes.pop_front();
    done->End(ECANCELED);
    done->CallBack(channel->env);
  }
  if (closing) {
    // What finished before the close calls back as it finished.
    channel->CallBackFinished();
    channel->EndAll(channel->writes, ECANCELED);
    channel->EndAll(channel->reads, ECANCELED);
    // A callback cannot queue more here: the port is closing.
    channel->Detach();
    return;
  }
  channel->UpdateEvents();
}

void Channel::Detach() {
  detached = true;
  // uv_close stops the poll at once: from here on the loop never uses the fd.
  uv_close(reinterpret_cast<uv_handle_t*>(poll), OnHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(async), OnHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(check), OnHandleClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(idle), OnHandleClosed);
  std::lock_guard<std::mutex> guard(port->mutex);
  auto& list = port->channels;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == this) {
      list.erase(it);
      break;
    }
  }
  port->changed.notify_all();
}

void Channel::OnHandleClosed(uv_handle_t* handle) {
  auto* channel = static_cast<Channel*>(handle->data);
  if (handle == reinterpret_cast<uv_handle_t*>(channel->poll)) {
    delete channel->poll;
  } else if (handle == reinterpret_cast<uv_handle_t*>(channel->async)) {
    delete channel->async;
  } else if (handle == reinterpret_cast<uv_handle_t*>(channel->check)) {
    delete channel->check;
  } else {
    delete channel->idle;
  }
  if (--channel->openHandles > 0) return;
  napi_remove_async_cleanup_hook(channel->cleanupHook);
  delete channel;
}

// The environment goes away: its transfers are dropped without callbacks,
// which it could no longer run.
void Channel::OnTeardown(napi_async_cleanup_hook_handle, void* arg) {
  auto* channel = static_cast<Channel*>(arg);
  if (channel->detached) return;
  channel->reads.clear();
  channel->writes.clear();
  channel->finished.clear();
  channel->Detach();
}
