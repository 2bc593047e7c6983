// The Node-API path's loop signal (runtime.h): one thread-safe function per
// environment, made without a JavaScript function, whose calls run the loop
// context on its loop thread; an environment cleanup hook tears the context
// down. Nothing here calls libuv, so Bun and Deno run it.
//
// Calls are coalesced: at most one waits in the function's queue (signaled),
// so no thread or peer can make the queue grow. The function is referenced
// while the context holds the loop.
#include <node_api.h>

#include <atomic>

#include "frame/loop_context.h"
#include "frame/loop_signal.h"

namespace {

class NodeApiLoopSignal final : public LoopSignal {
 public:
  explicit NodeApiLoopSignal(LoopContext& context) : context(context) {}

  bool Open() override {
    napi_env env = context.env();
    napi_value name = nullptr;
    if (napi_create_string_latin1(env, "corvane:Loop", NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, this, OnFinalize, this, OnCall,
                                        &function) != napi_ok) {
      function = nullptr;
      return false;
    }
    napi_unref_threadsafe_function(env, function);
    // Added after the function, so that a runtime that runs the hooks last
    // in, first out (Node.js does) runs this one before its own for the
    // function.
    napi_add_env_cleanup_hook(env, OnTeardown, this);
    return true;
  }

  void Hold(bool on) override {
    if (on) {
      napi_ref_threadsafe_function(context.env(), function);
    } else {
      napi_unref_threadsafe_function(context.env(), function);
    }
  }

  void Wake() override {
    if (!signaled.exchange(true, std::memory_order_acq_rel)) {
      napi_call_threadsafe_function(function, nullptr, napi_tsfn_nonblocking);
    }
  }

  // The requests that ended on the loop thread call back at the function's
  // next call, which the runtime makes once the JavaScript that runs now
  // has returned to the loop.
  void Waiting(bool on) override {
    if (on) Wake();
  }

  bool OneCallbackPerCall() const override { return true; }

  void Close() override {
    closed = true;
    // Calls still queued are dropped: OnCall sees closed, or no environment.
    if (function) napi_release_threadsafe_function(function, napi_tsfn_abort);
  }

 private:
  static void OnCall(napi_env env, napi_value, void* data, void*) {
    auto* signal = static_cast<NodeApiLoopSignal*>(data);
    // No environment: the runtime empties the queue of a function it ends.
    if (!env || signal->closed) return;
    // Cleared first: whatever ends from here on calls again.
    signal->signaled.store(false, std::memory_order_release);
    signal->context.OnSignal();
  }

  static void OnTeardown(void* data) {
    auto* signal = static_cast<NodeApiLoopSignal*>(data);
    signal->tornDown = true;
    signal->context.TearDown();
  }

  // The runtime is done with the function: the context may go. A runtime
  // that ends the function before the cleanup hook has run tears the context
  // down here, once.
  static void OnFinalize(napi_env env, void* data, void*) {
    auto* signal = static_cast<NodeApiLoopSignal*>(data);
    signal->function = nullptr;
    if (!signal->tornDown) {
      signal->tornDown = true;
      napi_remove_env_cleanup_hook(env, OnTeardown, signal);
      signal->context.TearDown();
    }
    signal->context.Released();
  }

  LoopContext& context;
  napi_threadsafe_function function = nullptr;
  std::atomic<bool> signaled{false};
  bool closed = false;
  bool tornDown = false;
};

}  // namespace

std::unique_ptr<LoopSignal> MakeNodeApiLoopSignal(LoopContext& context) {
  return std::unique_ptr<LoopSignal>(new NodeApiLoopSignal(context));
}
