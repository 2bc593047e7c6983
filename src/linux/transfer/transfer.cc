#include "linux/transfer/transfer.h"

#include "frame/baton.h"
#include "frame/failure_error.h"

namespace {

// The failure reaches the callback once and asynchronously, through the
// worker pool, with no system call made.
class FailLaterBaton : public Baton {
 public:
  FailLaterBaton(const Napi::Function& callback, std::unique_ptr<Transfer> transfer)
      : Baton(callback, "TransferStartFailure"), transfer(std::move(transfer)) {}

  void Execute() override {}
  void OnOK() override { transfer->CallBack(Env()); }

 private:
  std::unique_ptr<Transfer> transfer;
};

}  // namespace

Transfer::Transfer(const Napi::Function& callback, const char* label, const char* resourceName)
    : label(label), callback(Napi::Persistent(callback)), context(callback.Env(), resourceName) {}

void Transfer::End(int code) {
  if (!ended) ended = Fail(code);
}

bool Transfer::Fail(int code) {
  RecordSystemFailure(failure, label, code);
  return true;
}

bool Transfer::Fail(const char* text, int code) {
  RecordFailureText(failure, label, text, code);
  return true;
}

void Transfer::CallBack(napi_env rawEnv) {
  Napi::Env env(rawEnv);
  Napi::HandleScope scope(env);
  napi_value error = nullptr;
  if (failure.failed()) error = FailureError(env, failure).Value();
  std::vector<napi_value> arguments = Arguments(env, error);
  // Inside a host callback scope, so that promises settled by the callback
  // continue when it returns; the receiver stays undefined.
  Napi::CallbackScope callbackScope(env, context);
  try {
    callback.Call(env.Undefined(), arguments);
  } catch (const Napi::Error& thrown) {
    // No JavaScript frame is below a loop callback to take it.
    napi_fatal_exception(env, thrown.Value());
  }
}

void Transfer::FailLater(Napi::Env env, std::unique_ptr<Transfer> transfer, int code) {
  transfer->End(code);
  // The baton needs a function of its own; the transfer keeps the real one.
  Napi::Function noop = Napi::Function::New(env, [](const Napi::CallbackInfo&) {});
  (new FailLaterBaton(noop, std::move(transfer)))->Queue();
}
