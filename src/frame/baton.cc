#include "frame/baton.h"

Baton::Baton(const Napi::Function& callback, const char* batonName)
    : Napi::AsyncWorker(callback, ResourceName(batonName).c_str()) {}

std::string Baton::ResourceName(const char* batonName) { return std::string("corvane:") + batonName; }

void Baton::RecordFailure(const char* label, int32_t code) {
  FormatSystemError(label, code, errorText);
  SetError(errorText);
}

void Baton::OnOK() {
  Napi::HandleScope scope(Env());
  Callback().Call({Env().Null()});
}
