// The floor of bench/linux/floor.c (open, read, write and close with callbacks, corvane's
// contract and nothing else) on Node-API alone, with no libuv call, as a runtime that implements
// Node-API but not libuv (Bun, Deno) needs it:
//   - one poll thread of the add-on's own per environment: epoll, level-triggered, on the ports'
//     fds and an eventfd that ends it;
//   - it moves the bytes: a read is made on that thread once epoll reports input, a write's rest
//     once it reports room (a write is tried at the call, straight from the caller's Buffer, as
//     in the floor); input that finds no read waiting disarms the fd;
//   - what has ended is handed to the JavaScript thread through one napi_threadsafe_function,
//     called at most once while an earlier call is not yet served, whose call_js calls back the
//     ended requests in the order they ended; what ends at the call goes the same way, so no
//     callback runs inside the call;
//   - the function keeps the loop alive while requests are outstanding (ref/unref);
//   - an environment cleanup hook ends the thread, joins it and releases the function.
// A yardstick for bench/runtimes/poll-thread.js, not a product: no argument checks beyond what
// keeps the process safe. Build: node bench/build.js poll-thread.
#define NAPI_VERSION 8
#include <errno.h>
#include <fcntl.h>
#include <node_api.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

enum { kRead, kWrite, kOpen, kClose, kMaxFds = 4096 };

typedef struct Request {
  struct Request* next;
  int kind;
  napi_ref callback;
  napi_ref buffer;       // a read's Buffer, held until its callback
  unsigned char* data;   // where a read puts bytes; what a write still has to send
  unsigned char* owned;  // a write's copy of what the kernel did not take at the call
  size_t length;
  size_t done;
  int error;
} Request;

typedef struct Queue {
  Request* head;
  Request* tail;
} Queue;

typedef struct Port {
  int fd;
  uint32_t events;  // what epoll watches; poll thread and JavaScript thread, under the lock
  Queue reads, writes;
} Port;

// One environment's poll thread and what it hands back. Everything below `lock` is under it.
typedef struct Context {
  napi_env env;
  int epoll;
  int stop;
  pthread_t thread;
  napi_threadsafe_function ended;
  napi_ref resource;
  napi_async_context async;
  size_t outstanding;  // JavaScript thread only: requests not yet called back
  pthread_mutex_t lock;
  Queue finished;
  int signalled;       // a call of `ended` waits to be served
  Port* ports[kMaxFds];
} Context;

static void push(Queue* q, Request* r) {
  r->next = NULL;
  if (q->tail) q->tail->next = r; else q->head = r;
  q->tail = r;
}

static Request* pop(Queue* q) {
  Request* r = q->head;
  if (r) {
    q->head = r->next;
    if (!q->head) q->tail = NULL;
  }
  return r;
}

// Under the lock: the request has ended; the JavaScript thread is told once per batch.
static void finish(Context* c, Request* r) {
  push(&c->finished, r);
  if (!c->signalled) {
    c->signalled = 1;
    napi_call_threadsafe_function(c->ended, NULL, napi_tsfn_nonblocking);
  }
}

// Under the lock: input stays watched between reads (re-arming costs epoll_ctl calls), unless
// `keepInput` is 0: input came with no read waiting.
static void watch(Context* c, Port* port, int keepInput) {
  uint32_t wanted = (port->reads.head || (keepInput && (port->events & EPOLLIN)) ? EPOLLIN : 0)
                  | (port->writes.head ? EPOLLOUT : 0);
  if (wanted == port->events) return;
  port->events = wanted;
  struct epoll_event event = {.events = wanted, .data.fd = port->fd};
  epoll_ctl(c->epoll, EPOLL_CTL_MOD, port->fd, &event);
}

// Sends what the front write still has; returns whether it is done.
static int step_write(Port* port, Request* r) {
  while (r->done < r->length) {
    ssize_t n = write(port->fd, r->data + r->done, r->length - r->done);
    if (n < 0) {
      if (errno == EAGAIN) return 0;
      if (errno == EINTR) continue;
      r->error = errno;
      return 1;
    }
    r->done += (size_t)n;
  }
  return 1;
}

static void serve(Context* c, Port* port, uint32_t events) {
  if (events & (EPOLLERR | EPOLLHUP)) events |= EPOLLIN | EPOLLOUT;
  if ((events & EPOLLOUT) && port->writes.head && step_write(port, port->writes.head)) {
    finish(c, pop(&port->writes));
  }
  int keepInput = 1;
  if (events & EPOLLIN) {
    Request* r = port->reads.head;
    if (!r) {
      keepInput = 0;
    } else {
      ssize_t n = read(port->fd, r->data, r->length);
      if (n > 0) {
        r->done = (size_t)n;
        finish(c, pop(&port->reads));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        r->error = n == 0 ? EIO : errno;
        finish(c, pop(&port->reads));
      }
    }
  }
  watch(c, port, keepInput);
}

static void* poll_thread(void* arg) {
  Context* c = arg;
  struct epoll_event events[64];
  for (;;) {
    int n = epoll_wait(c->epoll, events, 64, -1);
    if (n < 0 && errno == EINTR) continue;
    pthread_mutex_lock(&c->lock);
    for (int i = 0; i < n; i++) {
      int fd = events[i].data.fd;
      if (fd == c->stop) {
        pthread_mutex_unlock(&c->lock);
        return NULL;
      }
      // A port closed meanwhile has left the set.
      if (c->ports[fd]) serve(c, c->ports[fd], events[i].events);
    }
    pthread_mutex_unlock(&c->lock);
  }
}

// ---- the JavaScript thread ----

static napi_value error_value(napi_env env, int code) {
  napi_value message, result;
  napi_create_string_utf8(env, strerror(code), NAPI_AUTO_LENGTH, &message);
  napi_create_error(env, NULL, message, &result);
  return result;
}

static void call_back(Context* c, Request* r) {
  napi_env env = c->env;
  napi_value callback, resource, argv[2];
  size_t argc = 1;
  napi_get_reference_value(env, r->callback, &callback);
  napi_get_reference_value(env, c->resource, &resource);
  if (r->error) {
    argv[0] = error_value(env, r->error);
  } else {
    napi_get_null(env, &argv[0]);
    if (r->kind == kRead || r->kind == kOpen) {
      napi_create_uint32(env, (uint32_t)r->done, &argv[1]);
      argc = 2;
    }
  }
  napi_delete_reference(env, r->callback);
  if (r->buffer) napi_delete_reference(env, r->buffer);
  free(r->owned);
  free(r);
  if (--c->outstanding == 0) napi_unref_threadsafe_function(env, c->ended);
  napi_value ignored;
  napi_make_callback(env, c->async, resource, callback, argc, argv, &ignored);
}

// The requests that had ended when the call was served, in order; a callback's own requests that
// end at their call come with the next call.
static void on_ended(napi_env env, napi_value js, void* context, void* data) {
  (void)js;
  (void)data;
  Context* c = context;
  if (!env) return;  // the environment is going
  pthread_mutex_lock(&c->lock);
  Request* batch = c->finished.head;
  c->finished.head = c->finished.tail = NULL;
  c->signalled = 0;
  pthread_mutex_unlock(&c->lock);
  while (batch) {
    Request* next = batch->next;
    call_back(c, batch);
    batch = next;
  }
}

static void teardown(void* arg) {
  Context* c = arg;
  uint64_t one = 1;
  if (write(c->stop, &one, sizeof one) < 0) abort();
  pthread_join(c->thread, NULL);
  napi_release_threadsafe_function(c->ended, napi_tsfn_abort);
  for (int fd = 0; fd < kMaxFds; fd++) {
    if (c->ports[fd]) close(fd);
  }
  close(c->epoll);
  close(c->stop);
}

static Context* context_of(napi_env env) {
  Context* c = NULL;
  napi_get_instance_data(env, (void**)&c);
  if (c) return c;
  c = calloc(1, sizeof *c);
  c->env = env;
  c->epoll = epoll_create1(EPOLL_CLOEXEC);
  c->stop = eventfd(0, EFD_CLOEXEC);
  struct epoll_event event = {.events = EPOLLIN, .data.fd = c->stop};
  epoll_ctl(c->epoll, EPOLL_CTL_ADD, c->stop, &event);
  pthread_mutex_init(&c->lock, NULL);
  napi_value resource, name;
  napi_create_object(env, &resource);
  napi_create_reference(env, resource, 1, &c->resource);
  napi_create_string_utf8(env, "poll-thread", NAPI_AUTO_LENGTH, &name);
  napi_async_init(env, resource, name, &c->async);
  napi_create_threadsafe_function(env, NULL, resource, name, 0, 1, NULL, NULL, c, on_ended, &c->ended);
  napi_unref_threadsafe_function(env, c->ended);
  pthread_create(&c->thread, NULL, poll_thread, c);
  napi_set_instance_data(env, c, NULL, NULL);
  napi_add_env_cleanup_hook(env, teardown, c);
  return c;
}

static Request* begin(Context* c, int kind, napi_value callback) {
  Request* r = calloc(1, sizeof *r);
  r->kind = kind;
  napi_create_reference(c->env, callback, 1, &r->callback);
  if (c->outstanding++ == 0) napi_ref_threadsafe_function(c->env, c->ended);
  return r;
}

static Port* port_of(napi_env env, Context* c, napi_value value) {
  int32_t fd = -1;
  napi_get_value_int32(env, value, &fd);
  if (fd < 0 || fd >= kMaxFds || !c->ports[fd]) {
    napi_throw_type_error(env, NULL, "no open port has that fd");
    return NULL;
  }
  return c->ports[fd];
}

static int configure(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return errno;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetspeed(&t, B115200);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
  tcflush(fd, TCIOFLUSH);
  return 0;
}

// open(path, options, callback): options are taken as 115200 8N1, raw.
static napi_value Open(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value argv[3];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  char path[4096];
  size_t length = 0;
  if (argc < 3 || napi_get_value_string_utf8(env, argv[0], path, sizeof path, &length) != napi_ok) {
    napi_throw_type_error(env, NULL, "open(path, options, callback)");
    return NULL;
  }
  Context* c = context_of(env);
  Request* r = begin(c, kOpen, argv[2]);
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int code = fd < 0 ? errno : fd >= kMaxFds ? EMFILE : configure(fd);
  if (code && fd >= 0) close(fd);
  pthread_mutex_lock(&c->lock);
  if (!code) {
    Port* port = calloc(1, sizeof *port);
    port->fd = fd;
    struct epoll_event event = {.events = 0, .data.fd = fd};
    epoll_ctl(c->epoll, EPOLL_CTL_ADD, fd, &event);
    c->ports[fd] = port;
  }
  r->done = (size_t)fd;
  r->error = code;
  finish(c, r);
  pthread_mutex_unlock(&c->lock);
  return NULL;
}

// write(fd, buffer, callback)
static napi_value Write(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value argv[3];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Context* c = context_of(env);
  Port* port = port_of(env, c, argv[0]);
  void* data;
  size_t length;
  if (!port) return NULL;
  if (argc < 3 || napi_get_buffer_info(env, argv[1], &data, &length) != napi_ok) {
    napi_throw_type_error(env, NULL, "write(fd, buffer, callback)");
    return NULL;
  }
  Request* r = begin(c, kWrite, argv[2]);
  r->data = data;
  r->length = length;
  pthread_mutex_lock(&c->lock);
  if (!port->writes.head && step_write(port, r)) {
    finish(c, r);
  } else {
    // What the kernel did not take is the add-on's own from here on.
    r->owned = malloc(r->length - r->done);
    memcpy(r->owned, r->data + r->done, r->length - r->done);
    r->data = r->owned;
    r->length -= r->done;
    r->done = 0;
    push(&port->writes, r);
    watch(c, port, 1);
  }
  pthread_mutex_unlock(&c->lock);
  return NULL;
}

// read(fd, buffer, offset, length, callback)
static napi_value Read(napi_env env, napi_callback_info info) {
  size_t argc = 5;
  napi_value argv[5];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Context* c = context_of(env);
  Port* port = port_of(env, c, argv[0]);
  void* data;
  size_t size;
  uint32_t offset = 0, length = 0;
  if (!port) return NULL;
  if (argc < 5 || napi_get_buffer_info(env, argv[1], &data, &size) != napi_ok
      || napi_get_value_uint32(env, argv[2], &offset) != napi_ok
      || napi_get_value_uint32(env, argv[3], &length) != napi_ok || length == 0 || offset > size
      || length > size - offset) {
    napi_throw_type_error(env, NULL, "read(fd, buffer, offset, length, callback) within the Buffer");
    return NULL;
  }
  Request* r = begin(c, kRead, argv[4]);
  napi_create_reference(env, argv[1], 1, &r->buffer);
  r->data = (unsigned char*)data + offset;
  r->length = length;
  pthread_mutex_lock(&c->lock);
  push(&port->reads, r);
  watch(c, port, 1);
  pthread_mutex_unlock(&c->lock);
  return NULL;
}

static void fail_all(Context* c, Queue* q) {
  Request* r;
  while ((r = pop(q))) {
    r->error = ECANCELED;
    finish(c, r);
  }
}

// close(fd, callback): what is still queued calls back with ECANCELED before the close does.
static napi_value Close(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Context* c = context_of(env);
  Port* port = port_of(env, c, argv[0]);
  if (!port) return NULL;
  if (argc < 2) {
    napi_throw_type_error(env, NULL, "close(fd, callback)");
    return NULL;
  }
  Request* r = begin(c, kClose, argv[1]);
  pthread_mutex_lock(&c->lock);
  fail_all(c, &port->reads);
  fail_all(c, &port->writes);
  // Out of the set under the lock: the poll thread never serves the fd again.
  epoll_ctl(c->epoll, EPOLL_CTL_DEL, port->fd, NULL);
  c->ports[port->fd] = NULL;
  close(port->fd);
  free(port);
  finish(c, r);
  pthread_mutex_unlock(&c->lock);
  return NULL;
}

static napi_value Init(napi_env env, napi_value exports) {
  napi_property_descriptor functions[] = {
    {"open", NULL, Open, NULL, NULL, NULL, napi_enumerable, NULL},
    {"read", NULL, Read, NULL, NULL, NULL, napi_enumerable, NULL},
    {"write", NULL, Write, NULL, NULL, NULL, napi_enumerable, NULL},
    {"close", NULL, Close, NULL, NULL, NULL, napi_enumerable, NULL},
  };
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  return exports;
}

NAPI_MODULE(poll_thread, Init)
