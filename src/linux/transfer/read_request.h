// One read on a port: its place in the port's read queue, and the Buffer its
// bytes go to. It is served by its own loop's channel, once each time the
// poll reports input while it is first in the queue; its bytes go straight
// into the caller's Buffer, whose memory is looked up again then, so a
// Buffer whose ArrayBuffer was detached meanwhile fails the read and is not
// written.
//
// Bytes received before a flush of the input are not handed out, whatever
// the order of the callbacks within a turn of the loop: a read that took
// bytes and has not called back when a flush of the input is called goes
// back to its place at the head of the reads and reads on, for the bytes
// that come after the flush (what it took stays in its Buffer until new
// bytes overwrite it).
#ifndef CORVANE_LINUX_TRANSFER_READ_REQUEST_H_
#define CORVANE_LINUX_TRANSFER_READ_REQUEST_H_

#include <napi.h>

#include <cstddef>

#include "linux/port_record.h"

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

  // Loop thread, port mutex held, the read at the head has taken bytes: until
  // its callback, a flush of the input sends it back to read on.
  void Taken();
  bool CallsBackNow() override;
  void Dispose() override;

 protected:
  size_t SuccessArguments(napi_env env, napi_value* arguments) override;
  void ReleaseCall() override;

 private:
  napi_ref buffer = nullptr;
  size_t offset = 0;
  size_t bytesToRead = 0;
  size_t bytesRead = 0;
  // Listed among its port's taken reads, or sent back by a flush, since it
  // last took bytes (its loop thread's).
  bool mayBeSentBack = false;

  friend class LinuxPort;
};

#endif  // CORVANE_LINUX_TRANSFER_READ_REQUEST_H_
