#include "frame/open_baton.h"

#include <utility>

namespace {

// Each failure of open names its own label: the path, or the call.
const RequestName kOpen = {"corvane:OpenBaton", nullptr};

}  // namespace

OpenBaton::OpenBaton(const Napi::Function& callback, std::string path, const LineOptions& options)
    : Baton(callback, kOpen), path(std::move(path)), options(options) {
  failure.path = this->path.c_str();
}

void OpenBaton::OnOK() {
  Napi::HandleScope scope(Env());
  Callback().Call({Env().Null(), Napi::Number::New(Env(), result)});
}
