// The floor of the Linux transfer benchmark: the least an add-on with corvane's contract costs.
// open, read, write and close with callbacks, as corvane_peer.js calls them, and nothing else:
//   - one uv_poll per port, level-triggered, kept armed for input between reads (re-arming costs
//     epoll_ctl calls); input that finds no read waiting disarms it;
//   - a write is tried at the call, straight from the caller's Buffer; only what the kernel did not
//     take is copied, so the Buffer may be reused at once;
//   - a read waits for the poll: no read is tried before it reports input;
//   - callbacks run in the check phase, never inside the call; an idle handle keeps the loop from
//     blocking in its poll while a callback is due.
// No argument checks beyond what keeps the process safe: this is a yardstick, not a product.
// Build: node bench/build.js floor.
#define NAPI_VERSION 8
#include <errno.h>
#include <fcntl.h>
#include <node_api.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <uv.h>

enum { kRead, kWrite, kMaxFds = 4096 };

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
  napi_env env;
  int fd;
  uv_poll_t poll;
  uv_check_t check;
  uv_idle_t idle;
  int events;
  int handles;
  Queue reads, writes, finished;
  napi_ref closeCallback;
  napi_ref resource;
  napi_async_context context;
} Port;

static Port* ports[kMaxFds];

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

static void on_poll(uv_poll_t* handle, int status, int events);

static void update_events(Port* port) {
  // Input stays watched between reads; only input with no read waiting disarms it (on_poll).
  int wanted = (port->reads.head || (port->events & UV_READABLE) ? UV_READABLE : 0)
             | (port->writes.head ? UV_WRITABLE : 0);
  if (wanted == port->events) return;
  port->events = wanted;
  if (wanted) uv_poll_start(&port->poll, wanted, on_poll);
  else uv_poll_stop(&port->poll);
}

static void on_check(uv_check_t* handle);
static void on_idle(uv_idle_t* handle) { (void)handle; }
static void close_port(Port* port);

// Queues a finished request; its callback comes in the next check phase.
static void finish(Port* port, Request* r) {
  push(&port->finished, r);
  uv_check_start(&port->check, on_check);
  uv_idle_start(&port->idle, on_idle);
}

static napi_value error_value(napi_env env, int code) {
  napi_value message, result;
  napi_create_string_utf8(env, strerror(code), NAPI_AUTO_LENGTH, &message);
  napi_create_error(env, NULL, message, &result);
  return result;
}

static void call_back(Port* port, Request* r) {
  napi_env env = port->env;
  napi_value callback, resource, argv[2];
  size_t argc = 1;
  napi_get_reference_value(env, r->callback, &callback);
  napi_get_reference_value(env, port->resource, &resource);
  if (r->error) {
    argv[0] = error_value(env, r->error);
  } else {
    napi_get_null(env, &argv[0]);
    if (r->kind == kRead) {
      napi_create_uint32(env, (uint32_t)r->done, &argv[1]);
      argc = 2;
    }
  }
  napi_delete_reference(env, r->callback);
  if (r->buffer) napi_delete_reference(env, r->buffer);
  free(r->owned);
  free(r);
  napi_value ignored;
  napi_make_callback(env, port->context, resource, callback, argc, argv, &ignored);
}

static void on_check(uv_check_t* handle) {
  Port* port = handle->data;
  napi_handle_scope scope;
  napi_open_handle_scope(port->env, &scope);
  // Callbacks may start transfers that finish at their call: those call back in this pass too.
  Request* r;
  while ((r = pop(&port->finished))) call_back(port, r);
  uv_check_stop(&port->check);
  uv_idle_stop(&port->idle);
  napi_close_handle_scope(port->env, scope);
  // A port that failed to open goes once it has called back.
  if (port->fd < 0) close_port(port);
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

static void on_poll(uv_poll_t* handle, int status, int events) {
  Port* port = handle->data;
  if (status < 0) events = UV_READABLE | UV_WRITABLE;
  if ((events & UV_WRITABLE) && port->writes.head && step_write(port, port->writes.head)) {
    finish(port, pop(&port->writes));
  }
  if (events & UV_READABLE) {
    Request* r = port->reads.head;
    if (!r) {
      port->events &= ~UV_READABLE;
      if (port->events) uv_poll_start(&port->poll, port->events, on_poll);
      else uv_poll_stop(&port->poll);
    } else {
      ssize_t n = read(port->fd, r->data, r->length);
      if (n > 0) {
        r->done = (size_t)n;
        finish(port, pop(&port->reads));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        r->error = n == 0 ? EIO : errno;
        finish(port, pop(&port->reads));
      }
    }
  }
  update_events(port);
}

// ---- JavaScript functions ----

static Port* port_of(napi_env env, napi_value value) {
  int32_t fd = -1;
  napi_get_value_int32(env, value, &fd);
  if (fd < 0 || fd >= kMaxFds || !ports[fd]) {
    napi_throw_type_error(env, NULL, "no open port has that fd");
    return NULL;
  }
  return ports[fd];
}

static Request* new_request(napi_env env, int kind, napi_value callback) {
  Request* r = calloc(1, sizeof *r);
  r->kind = kind;
  napi_create_reference(env, callback, 1, &r->callback);
  return r;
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
  // Calls back as a read does, with the fd as its result.
  Request* r = new_request(env, kRead, argv[2]);
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int code = fd < 0 ? errno : fd >= kMaxFds ? EMFILE : configure(fd);
  if (code && fd >= 0) close(fd);
  Port* port = calloc(1, sizeof *port);
  port->env = env;
  port->fd = code ? -1 : fd;
  uv_loop_t* loop;
  napi_get_uv_event_loop(env, &loop);
  uv_check_init(loop, &port->check);
  uv_idle_init(loop, &port->idle);
  port->check.data = port->idle.data = port;
  port->handles = 2;
  if (!code) {
    uv_poll_init(loop, &port->poll, fd);
    port->poll.data = port;
    port->handles = 3;
  }
  napi_value resource, name;
  napi_create_object(env, &resource);
  napi_create_reference(env, resource, 1, &port->resource);
  napi_create_string_utf8(env, "floor", NAPI_AUTO_LENGTH, &name);
  napi_async_init(env, resource, name, &port->context);
  r->done = (size_t)fd;
  r->error = code;
  if (!code) ports[fd] = port;
  finish(port, r);
  return NULL;
}

// write(fd, buffer, callback)
static napi_value Write(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value argv[3];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Port* port = port_of(env, argv[0]);
  void* data;
  size_t length;
  if (!port) return NULL;
  if (argc < 3 || napi_get_buffer_info(env, argv[1], &data, &length) != napi_ok) {
    napi_throw_type_error(env, NULL, "write(fd, buffer, callback)");
    return NULL;
  }
  Request* r = new_request(env, kWrite, argv[2]);
  r->data = data;
  r->length = length;
  if (!port->writes.head && step_write(port, r)) {
    finish(port, r);
    return NULL;
  }
  // What the kernel did not take is the add-on's own from here on.
  r->owned = malloc(r->length - r->done);
  memcpy(r->owned, r->data + r->done, r->length - r->done);
  r->data = r->owned;
  r->length -= r->done;
  r->done = 0;
  push(&port->writes, r);
  update_events(port);
  return NULL;
}

// read(fd, buffer, offset, length, callback)
static napi_value Read(napi_env env, napi_callback_info info) {
  size_t argc = 5;
  napi_value argv[5];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Port* port = port_of(env, argv[0]);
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
  Request* r = new_request(env, kRead, argv[4]);
  napi_create_reference(env, argv[1], 1, &r->buffer);
  r->data = (unsigned char*)data + offset;
  r->length = length;
  push(&port->reads, r);
  update_events(port);
  return NULL;
}

static void fail_all(Port* port, Queue* q) {
  Request* r;
  while ((r = pop(q))) {
    r->error = ECANCELED;
    push(&port->finished, r);
  }
}

static void on_closed(uv_handle_t* handle) {
  Port* port = handle->data;
  if (--port->handles > 0) return;
  napi_env env = port->env;
  napi_handle_scope scope;
  napi_open_handle_scope(env, &scope);
  Request* r;
  while ((r = pop(&port->finished))) call_back(port, r);
  if (port->closeCallback) {
    napi_value callback, resource, null, ignored;
    napi_get_reference_value(env, port->closeCallback, &callback);
    napi_get_reference_value(env, port->resource, &resource);
    napi_get_null(env, &null);
    napi_delete_reference(env, port->closeCallback);
    napi_make_callback(env, port->context, resource, callback, 1, &null, &ignored);
  }
  napi_async_destroy(env, port->context);
  napi_delete_reference(env, port->resource);
  napi_close_handle_scope(env, scope);
  free(port);
}

static void close_port(Port* port) {
  if (port->fd >= 0) {
    ports[port->fd] = NULL;
    // uv_close takes the fd out of the loop's epoll set at once: then it can be closed.
    uv_close((uv_handle_t*)&port->poll, on_closed);
    close(port->fd);
  }
  uv_close((uv_handle_t*)&port->check, on_closed);
  uv_close((uv_handle_t*)&port->idle, on_closed);
}

// close(fd, callback): what is still queued calls back with ECANCELED before the close does.
static napi_value Close(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  Port* port = port_of(env, argv[0]);
  if (!port) return NULL;
  if (argc < 2) {
    napi_throw_type_error(env, NULL, "close(fd, callback)");
    return NULL;
  }
  napi_create_reference(env, argv[1], 1, &port->closeCallback);
  fail_all(port, &port->reads);
  fail_all(port, &port->writes);
  close_port(port);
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

NAPI_MODULE(floor, Init)
