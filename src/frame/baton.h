// The request frame of the operations that run on the host's worker pool:
// open and list, which act on no open port (the requests on a port are in
// request.h).
//
// A Baton is created and filled on the loop thread, queued, executed once on
// a worker thread (Execute touches no JavaScript value), completed on the
// loop thread with exactly one callback, then destroyed by the base.
#ifndef CORVANE_FRAME_BATON_H_
#define CORVANE_FRAME_BATON_H_

#include <napi.h>

#include "frame/request_name.h"
#include "frame/system_error.h"

class Baton : public Napi::AsyncWorker {
 public:
  // The async resource is the name's; name outlives the Baton.
  Baton(const Napi::Function& callback, const RequestName& name);

 protected:
  // Worker thread: records the failure "<label>: <text for code>" as the
  // request's error, under the name's label unless another is given.
  // Transfers record theirs the same way (transfer.h).
  void RecordFailure(int32_t code) { RecordFailure(name.label, code); }
  void RecordFailure(const char* label, int32_t code, const char* syscall = nullptr);
  // Worker thread: records a failure whose text is the module's own.
  void RecordFailureText(const char* label, const char* text, int32_t code, const char* syscall = nullptr);

  // Loop thread: the completion of a request without a result.
  void OnOK() override;
  // Loop thread: calls back with the recorded failure's Error alone, or
  // followed by undefined where the name has read's failure shape.
  void OnError(const Napi::Error& error) override;

  const RequestName& name;
  Failure failure;
};

#endif  // CORVANE_FRAME_BATON_H_
