// The libuv path's loop signal (runtime.h), on Node.js: an async handle that
// other threads send to, referenced while requests are outstanding; a check
// handle that calls back what ended on the loop thread, with an idle handle
// beside it so that the loop does not block in its poll phase meanwhile; and
// an async cleanup hook, which lets the teardown wait for libuv to close the
// handles.
#include <node_api.h>
#include <uv.h>

#include "frame/loop_context.h"
#include "frame/loop_signal.h"

namespace {

class UvLoopSignal final : public LoopSignal {
 public:
  explicit UvLoopSignal(LoopContext& context) : context(context) {}

  bool Open() override {
    // Only a loop that is being closed refuses these.
    if (uv_async_init(context.loop(), &async, OnAsync) != 0) return false;
    async.data = this;
    uv_unref(reinterpret_cast<uv_handle_t*>(&async));
    uv_check_init(context.loop(), &check);
    check.data = this;
    uv_idle_init(context.loop(), &idle);
    idle.data = this;
    openHandles = 3;
    napi_add_async_cleanup_hook(context.env(), OnTeardown, this, &teardownHook);
    return true;
  }

  void Hold(bool on) override {
    if (on) {
      uv_ref(reinterpret_cast<uv_handle_t*>(&async));
    } else {
      uv_unref(reinterpret_cast<uv_handle_t*>(&async));
    }
  }

  void Wake() override { uv_async_send(&async); }

  void Waiting(bool on) override {
    if (on) {
      uv_check_start(&check, OnCheck);
      uv_idle_start(&idle, [](uv_idle_t*) {});
    } else {
      uv_check_stop(&check);
      uv_idle_stop(&idle);
    }
  }

  bool OneCallbackPerCall() const override { return false; }

  void Close() override {
    uv_close(reinterpret_cast<uv_handle_t*>(&async), OnHandleClosed);
    uv_close(reinterpret_cast<uv_handle_t*>(&check), OnHandleClosed);
    uv_close(reinterpret_cast<uv_handle_t*>(&idle), OnHandleClosed);
  }

 private:
  static void OnAsync(uv_async_t* handle) { static_cast<UvLoopSignal*>(handle->data)->context.OnSignal(); }
  static void OnCheck(uv_check_t* handle) { static_cast<UvLoopSignal*>(handle->data)->context.OnCheck(); }
  static void OnTeardown(napi_async_cleanup_hook_handle, void* data) {
    static_cast<UvLoopSignal*>(data)->context.TearDown();
  }
  static void OnHandleClosed(uv_handle_t* handle) {
    auto* signal = static_cast<UvLoopSignal*>(handle->data);
    if (--signal->openHandles > 0) return;
    napi_remove_async_cleanup_hook(signal->teardownHook);
    // Requests that threads still run may hold the context a little longer.
    signal->context.Released();
  }

  LoopContext& context;
  uv_async_t async;
  uv_check_t check;
  uv_idle_t idle;
  int openHandles = 0;
  napi_async_cleanup_hook_handle teardownHook = nullptr;
};

}  // namespace

std::unique_ptr<LoopSignal> MakeUvLoopSignal(LoopContext& context) {
  return std::unique_ptr<LoopSignal>(new UvLoopSignal(context));
}
