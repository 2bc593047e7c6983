#include "linux/loop/line_request.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "frame/loop_context.h"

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

void LineRequest::Start(Napi::Env env, std::shared_ptr<LinuxPort> port, std::unique_ptr<LineRequest> begun,
                        napi_value callback) {
  InstallInterruptSignal();
  begun->Begin(LoopContext::Of(env), callback);
  LineRequest* request = begun.release();
  request->port = port;
  request->canceled = false;
  std::lock_guard<std::mutex> guard(port->mutex);
  if (port->closing) {
    // close has taken the port out of the table since it was found.
    RefuseAtCall(request, EBADF);
    return;
  }
  if (port->Enqueue(request)) port->TakeTurn(Lane::kOutput, nullptr);
}

void LinuxPort::StartThread() {
  // The thread holds the port until it exits.
  auto* held = new std::shared_ptr<LinuxPort>(shared_from_this());
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  int code = pthread_create(&thread, &attributes, LineRequest::ThreadMain, held);
  pthread_attr_destroy(&attributes);
  if (code == 0) {
    threadRunning = true;
    return;
  }
  delete held;
  // Without a thread the line requests at the head fail, each with the code.
  while (QueuedRequest* head = queue.Head(Lane::kOutput)) {
    if (head->kind != QueuedRequest::Kind::kLine) break;
    queue.Remove(head);
    head->Fail(code, "pthread_create");
    head->handedOver = true;
    head->context->Complete(head);
  }
  TakeTurn(Lane::kOutput, nullptr);
}

void* LineRequest::ThreadMain(void* held) {
  // Only the interruption reaches this thread.
  sigset_t signals;
  sigfillset(&signals);
  sigdelset(&signals, InterruptSignal());
  pthread_sigmask(SIG_SETMASK, &signals, nullptr);

  std::unique_ptr<std::shared_ptr<LinuxPort>> keep(static_cast<std::shared_ptr<LinuxPort>*>(held));
  LinuxPort& port = **keep;
  std::unique_lock<std::mutex> lock(port.mutex);
  for (;;) {
    QueuedRequest* head = port.queue.Head(Lane::kOutput);
    if (!head || head->kind != Kind::kLine) break;
    auto* request = static_cast<LineRequest*>(head);
    port.serving = request;
    if (!request->Stopped()) {
      lock.unlock();
      request->Run(port.fd);
      lock.lock();
    }
    port.serving = nullptr;
    if (request->Stopped() && !request->failed()) request->Fail(ECANCELED);
    // Completed before the next head takes its turn, so that its callback
    // comes first on their loop. From here on the request may be gone.
    port.FinishHead(Lane::kOutput);
  }
  port.threadRunning = false;
  port.changed.notify_all();
  return nullptr;
}

void LineRequest::Interrupt() {
  if (inCall) pthread_kill(port->thread, InterruptSignal());
}

void LineRequest::Stop() {
  canceled = true;
  port->changed.notify_all();
  Interrupt();
}

void LineRequest::Abandon() {
  std::unique_lock<std::mutex> lock(port->mutex);
  if (port->serving != this) {
    lock.unlock();
    return QueuedRequest::Abandon();
  }
  // The port's thread disposes of it once it has ended; it is told until it
  // is out of any call that blocks.
  Stop();
  while (inCall) {
    Interrupt();
    port->changed.wait_for(lock, std::chrono::milliseconds(2));
  }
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
