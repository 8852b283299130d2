#pragma once
// WorkerChannel: the frames of worker_wire.h over one end of a stream socket between the
// resolver's process and an engine worker. It owns the descriptor.
//
// Receive waits at most until a deadline (the parent never blocks on a worker for longer
// than its request may take) and refuses a frame longer than its bound before reading it.
// Send never raises SIGPIPE: a worker that is gone is a failed send.
//
// Threads: one thread at a time per channel.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pac/worker_wire.h"
#include "platform/unique_fd.h"

namespace signpost {

class WorkerChannel {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Status {
    kOk,
    kTimedOut,   // the deadline passed first; the channel may hold half a frame
    kClosed,     // the other side closed it (or the connection failed)
    kMalformed,  // an empty or oversized frame
  };

  struct Received {
    WorkerMessageType type{};
    std::string payload;
  };

  WorkerChannel() = default;
  explicit WorkerChannel(int fd) : fd_(fd) {}
  ~WorkerChannel() { Close(); }
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  bool Send(WorkerMessageType type, const std::string& payload);
  // A deadline of none waits as long as it takes. With a spin, Receive first polls without
  // sleeping for up to that long: a reply that comes within it costs no wake-up of this
  // thread, which on a virtual machine is the dearest part of a round trip (tens of
  // microseconds).
  Status Receive(size_t max_frame_bytes, std::optional<Clock::time_point> deadline,
                 Received* received, std::chrono::microseconds spin = {});

  // Takes fd over, closing the one held before.
  void Reset(int fd) {
    Close();
    fd_.Reset(fd);
  }
  int fd() const { return fd_.Get(); }
  bool open() const { return fd_.IsValid(); }
  void Close();

 private:
  Status ReadExactly(char* out, size_t count, std::optional<Clock::time_point> deadline,
                     std::chrono::microseconds spin);
  // Waits until the descriptor is readable or the deadline passes.
  Status WaitReadable(std::optional<Clock::time_point> deadline, std::chrono::microseconds spin);
  // Polls without sleeping for up to spin; true once the descriptor is readable.
  bool SpinUntilReadable(std::chrono::microseconds spin);

  UniqueFd fd_;
  static constexpr size_t kReadChunk = size_t{64} << 10;

  // Bytes read past the frame that was asked for: a frame and the start of the next often
  // arrive in one read. buffer_ holds kReadChunk bytes once the first small read needs it;
  // the unread ones are [buffered_at_, buffered_end_).
  std::unique_ptr<char[]> buffer_;
  size_t buffered_at_ = 0;
  size_t buffered_end_ = 0;
};

}  // namespace signpost
