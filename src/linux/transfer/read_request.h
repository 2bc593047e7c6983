// One read on a port: its place in the port's read queue, and the Buffer its
// bytes go to. It is served by its own loop's channel, once each time the
// poll reports input while it is first in the queue; its bytes go straight
// into the caller's Buffer, whose memory is looked up again then, so a
// Buffer whose ArrayBuffer was detached meanwhile fails the read and is not
// written.
#ifndef CORVANE_LINUX_TRANSFER_READ_REQUEST_H_
#define CORVANE_LINUX_TRANSFER_READ_REQUEST_H_

#include <napi.h>

#include <cstddef>

#include "linux/linux_port.h"

class ReadRequest : public QueuedRequest {
 public:
  ReadRequest();

  // Loop thread, before Begin: where the bytes go. Holds the Buffer; false
  // when the environment refuses it (then nothing is held).
  bool Into(napi_env env, napi_value buffer, size_t offset, size_t bytesToRead);
  // Loop thread, port mutex held, the read at the head: takes what has
  // arrived, up to its count, in one call. True once the read has ended
  // (with bytes or failed); false when nothing is there yet.
  bool Receive(int fd);

  void Dispose() override;

 protected:
  size_t SuccessArguments(napi_env env, napi_value* arguments) override;
  void ReleaseCall() override;

 private:
  napi_ref buffer = nullptr;
  size_t offset = 0;
  size_t bytesToRead = 0;
  size_t bytesRead = 0;
};

#endif  // CORVANE_LINUX_TRANSFER_READ_REQUEST_H_
