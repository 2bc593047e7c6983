#include "frame/baton.h"
#include "frame/failure_error.h"

Baton::Baton(const Napi::Function& callback, const char* batonName)
    : Napi::AsyncWorker(callback, ResourceName(batonName).c_str()) {}

std::string Baton::ResourceName(const char* batonName) { return std::string("corvane:") + batonName; }

void Baton::RecordFailure(const char* label, int32_t code, const char* syscall) {
  RecordSystemFailure(failure, label, code, syscall);
  SetError(failure.text);
}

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
  Napi::Value error = FailureError(env, failure).Value();
  if (failsWithUndefined) {
    Callback().Call({error, env.Undefined()});
  } else {
    Callback().Call({error});
  }
}
