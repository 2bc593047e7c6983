#include "frame/refused_request.h"

#include "frame/baton.h"

namespace {

class RefusedBaton : public Baton {
 public:
  RefusedBaton(const Napi::Function& callback, const char* batonName, const std::string& text, bool withUndefined)
      : Baton(callback, batonName), text(text), withUndefined(withUndefined) {}

  void Execute() override { SetError(text); }

  void OnError(const Napi::Error& error) override {
    Napi::HandleScope scope(Env());
    if (withUndefined) {
      Callback().Call({error.Value(), Env().Undefined()});
    } else {
      Callback().Call({error.Value()});
    }
  }

 private:
  const std::string text;
  const bool withUndefined;
};

}  // namespace

void RefuseRequest(const Napi::Function& callback, const char* batonName, const std::string& text,
                   bool withUndefined) {
  (new RefusedBaton(callback, batonName, text, withUndefined))->Queue();
}
