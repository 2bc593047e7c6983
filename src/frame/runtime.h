// The way the module calls back on the runtime that loads it, chosen once,
// when the module is first loaded into the process, by the runtime's name,
// not by probing: Bun answers napi_get_uv_event_loop and aborts only at the
// first libuv handle made on it.
//  - kLibuv, on Node.js: the loop context's async, check and idle handles,
//    and on Linux a libuv poll handle per port and loop.
//  - kNodeApi, under Bun and Deno, whose libuv is partial: Node-API alone.
//    The loop context is woken through one thread-safe function, torn down
//    by an environment cleanup hook, and on Linux a poll thread of the
//    module's own watches the fds (linux/loop/poll_thread.h).
// Node.js keeps libuv because it is measurably faster there: a round trip
// makes about half the system calls of the poll thread's.
#ifndef CORVANE_FRAME_RUNTIME_H_
#define CORVANE_FRAME_RUNTIME_H_

#include <node_api.h>

enum class LoopPath { kLibuv, kNodeApi };

// Module init: chooses the path at the first call (Bun: process.versions.bun;
// Deno: globalThis.Deno; Node.js otherwise); later calls keep it.
void ChooseLoopPath(napi_env env);
// Any thread, after the first module init.
LoopPath ChosenLoopPath();

#endif  // CORVANE_FRAME_RUNTIME_H_
