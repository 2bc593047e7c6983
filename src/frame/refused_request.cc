#include "frame/refused_request.h"

#include "frame/baton.h"

namespace {

class RefusedBaton : public Baton {
 public:
  RefusedBaton(const Napi::Function& callback, const char* batonName, const Failure& refusal, bool withUndefined)
      : Baton(callback, batonName) {
    failure = refusal;
    failsWithUndefined = withUndefined;
  }

  void Execute() override { SetError(failure.text); }
};

}  // namespace

void RefuseRequest(const Napi::Function& callback, const char* batonName, const Failure& failure,
                   bool withUndefined) {
  (new RefusedBaton(callback, batonName, failure, withUndefined))->Queue();
}
