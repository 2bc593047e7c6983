/*
 * Delivers a refusal through the worker pool: Execute makes no system call and only marks the work
 * failed with the text copied in beforehand.
 */
#include "frame/refused_request.h"

#include "frame/baton.h"

namespace {

class RefusedBaton : public Baton {
 public:
  RefusedBaton(const Napi::Function& callback, const RequestName& name, const Failure& refusal)
      : Baton(callback, name) {
    failure = refusal;
  }

  void Execute() override { SetError(failure.text); }
};

}  // namespace

void RefuseRequest(const Napi::Function& callback, const RequestName& name, const Failure& failure) {
  (new RefusedBaton(callback, name, failure))->Queue();
}
