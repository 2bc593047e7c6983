#include "frame/baton.h"

#include "frame/failure_error.h"

Baton::Baton(const Napi::Function& callback, const RequestName& name)
    : Napi::AsyncWorker(callback, name.resourceName), name(name) {}

void Baton::RecordFailure(const char* label, int32_t code, const char* syscall) {
  RecordSystemFailure(failure, label, code, syscall);
  SetError(failure.text);
}

// The leading :: in the body reaches the free function, which this member's name would otherwise
// hide.
void Baton::RecordFailureText(const char* label, const char* text, int32_t code, const char* syscall) {
  ::RecordFailureText(failure, label, text, code, syscall);
  SetError(failure.text);
}

void Baton::OnOK() {
  Napi::HandleScope scope(Env());
  Callback().Call({Env().Null()});
}

// The base made its Error from the text alone; the recorded failure adds
// what programs branch on.
void Baton::OnError(const Napi::Error&) {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  napi_value arguments[2];
  size_t count = FailureArguments(env, failure, name.withUndefined, arguments);
  // The environment is being torn down: nobody is left to call back.
  if (count == 0) return;
  Callback().Call(Env().Undefined(), count, arguments);
}
