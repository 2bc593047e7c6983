// One write on a port: its place in the port's output queue, and the bytes
// the kernel has not taken yet.
//
// A write that is first in the queue at the call is sent at once from the
// caller's memory; only a rest that the kernel did not take is copied. A
// write queued behind others is copied whole at the call. Either way the
// caller may reuse the Buffer as soon as write returns.
#ifndef CORVANE_LINUX_TRANSFER_WRITE_REQUEST_H_
#define CORVANE_LINUX_TRANSFER_WRITE_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "linux/port_record.h"

class WriteRequest : public QueuedRequest {
 public:
  WriteRequest();

  // Port mutex held, the write first in the output queue: sends what the
  // kernel takes of data now and keeps a copy of the rest. True once the
  // write has ended (sent whole, failed, or no memory for the rest).
  bool SendAtCall(int fd, const uint8_t* data, size_t length);
  // Keeps a copy of data to send when the write's turn comes; false, with
  // ENOMEM recorded, when the copy cannot be made.
  bool Keep(const uint8_t* data, size_t length);
  // Loop thread, port mutex held, the write at the head: sends what the
  // kernel takes of the rest now. True once the write has ended.
  bool Send(int fd);

  void Dispose() override;
  // Port mutex held: the bytes the kernel has not taken yet.
  size_t Unsent() const { return length - sent; }

 private:
  // Writes until all of data is sent, the kernel takes no more or a call
  // fails; counts in sent. True once ended (all sent, or failed).
  bool SendSome(int fd, const uint8_t* data, size_t length, size_t& sent);

  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  size_t length = 0;
  size_t sent = 0;
};

#endif  // CORVANE_LINUX_TRANSFER_WRITE_REQUEST_H_
