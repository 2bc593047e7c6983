#include "linux/loop/line_request.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "linux/loop/loop_context.h"

namespace {

// A real-time signal that neither Node.js nor libuv uses.
int InterruptSignal() { return SIGRTMIN + 5; }

void OnInterruptSignal(int) {}

void InstallInterruptSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted call returns EINTR
    sigaction(InterruptSignal(), &action, nullptr);
  });
}

}  // namespace

void LineRequest::Start(std::shared_ptr<LinuxPort> port, LineRequest* request) {
  InstallInterruptSignal();
  request->port = port;
  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    // close has taken the port out of the table since it was found.
    request->Fail(EBADF);
    request->context->Complete(request);
    return;
  }
  port->Enqueue(port->output, request);
  port->lineRequests.push_back(request);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int code = pthread_create(&request->thread, &attributes, ThreadMain, request);
  pthread_attr_destroy(&attributes);
  if (code == 0) return;
  port->lineRequests.pop_back();
  port->Remove(port->output, request);
  request->Fail(code, "pthread_create");
  request->context->Complete(request);
}

void LineRequest::Interrupt() {
  if (inCall) pthread_kill(thread, InterruptSignal());
}

void LineRequest::Stop(std::unique_lock<std::mutex>& lock) {
  canceled = true;
  port->changed.notify_all();
  while (inCall) {
    Interrupt();
    port->changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}

void LineRequest::Abandon() {
  std::unique_lock<std::mutex> lock(port->mutex);
  // Its thread disposes of it once it has ended.
  if (std::find(port->lineRequests.begin(), port->lineRequests.end(), this) != port->lineRequests.end()) Stop(lock);
}

void* LineRequest::ThreadMain(void* arg) {
  auto* request = static_cast<LineRequest*>(arg);
  // Only the interruption reaches this thread.
  sigset_t signals;
  sigfillset(&signals);
  sigdelset(&signals, InterruptSignal());
  pthread_sigmask(SIG_SETMASK, &signals, nullptr);

  // The request may be disposed of as soon as it is completed.
  const std::shared_ptr<LinuxPort> keep = request->port;
  LinuxPort& port = *keep;
  std::unique_lock<std::mutex> lock(port.mutex);
  port.changed.wait(lock, [&] { return request->Stopped() || port.output.front() == request; });
  if (!request->Stopped()) {
    ++port.threadUsers;
    lock.unlock();
    request->Run(port.fd);
    lock.lock();
    --port.threadUsers;
  }
  request->Finish(lock);
  return nullptr;
}

void LineRequest::Finish(std::unique_lock<std::mutex>& lock) {
  if (Stopped() && !failed()) Fail(ECANCELED);
  LinuxPort& owner = *port;
  auto& list = owner.lineRequests;
  list.erase(std::find(list.begin(), list.end(), this));
  owner.changed.notify_all();
  // Completed before the next head takes its turn, so that its callback
  // comes first on their loop. From here on this request may be gone.
  if (owner.output.front() == this) {
    owner.FinishHead(owner.output);
  } else {
    owner.Remove(owner.output, this);
    context->Complete(this);
  }
  lock.unlock();
}

int LineRequest::BlockingCall(int fd, unsigned long request, unsigned long argument) {
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    inCall = true;
  }
  int code = ECANCELED;
  while (!Stopped()) {
    if (ioctl(fd, request, argument) == 0) {
      code = 0;
      break;
    }
    if (errno != EINTR) {
      code = errno;
      break;
    }
  }
  std::lock_guard<std::mutex> guard(port->mutex);
  inCall = false;
  port->changed.notify_all();
  return code;
}

bool LineRequest::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(port->mutex);
  return !port->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return Stopped(); });
}
