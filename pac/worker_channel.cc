#include "pac/worker_channel.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace signpost {

void WorkerChannel::Close() {
  fd_.Reset();
  buffered_at_ = 0;
  buffered_end_ = 0;
}

bool WorkerChannel::Send(WorkerMessageType type, const std::string& payload) {
  if (!fd_.IsValid()) return false;
  const std::string frame = Frame(type, payload);
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = send(fd_.Get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

WorkerChannel::Status WorkerChannel::Receive(size_t max_frame_bytes,
                                             std::optional<Clock::time_point> deadline,
                                             Received* received, std::chrono::microseconds spin) {
  if (!fd_.IsValid()) return Status::kClosed;
  unsigned char header[4];
  Status status = ReadExactly(reinterpret_cast<char*>(header), sizeof header, deadline, spin);
  if (status != Status::kOk) return status;
  const uint32_t length = uint32_t{header[0]} | uint32_t{header[1]} << 8 |
                          uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24;
  if (length == 0 || length > max_frame_bytes) return Status::kMalformed;
  char type = 0;
  status = ReadExactly(&type, 1, deadline, spin);
  if (status != Status::kOk) return status;
  received->type = static_cast<WorkerMessageType>(static_cast<uint8_t>(type));
  received->payload.resize(length - 1);
  return ReadExactly(received->payload.data(), length - 1, deadline, spin);
}

bool WorkerChannel::SpinUntilReadable(std::chrono::microseconds spin) {
  const auto until = Clock::now() + spin;
  do {
    pollfd watched{fd_.Get(), POLLIN, 0};
    if (poll(&watched, 1, 0) != 0) return true;  // readable, hung up, or failed: read says
    // On a busy processor the other side may be waiting for this one.
    sched_yield();
  } while (Clock::now() < until);
  return false;
}

WorkerChannel::Status WorkerChannel::WaitReadable(std::optional<Clock::time_point> deadline,
                                                  std::chrono::microseconds spin) {
  if (spin.count() > 0 && SpinUntilReadable(spin)) return Status::kOk;
  if (!deadline) return Status::kOk;  // the read itself waits
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return Status::kTimedOut;
    pollfd watched{fd_.Get(), POLLIN, 0};
    int ready = poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Status::kClosed;
    if (ready == 0) return Status::kTimedOut;
    return Status::kOk;
  }
}

WorkerChannel::Status WorkerChannel::ReadExactly(char* out, size_t count,
                                                 std::optional<Clock::time_point> deadline,
                                                 std::chrono::microseconds spin) {
  size_t done = 0;
  while (done < count) {
    if (buffered_at_ < buffered_end_) {
      const size_t take = std::min(count - done, buffered_end_ - buffered_at_);
      std::memcpy(out + done, buffer_.get() + buffered_at_, take);
      buffered_at_ += take;
      done += take;
      continue;
    }
    Status status = WaitReadable(deadline, spin);
    if (status != Status::kOk) return status;
    // Large frames go straight to their place; small ones through the buffer, with
    // whatever follows them.
    if (count - done >= kReadChunk) {
      ssize_t n = read(fd_.Get(), out + done, count - done);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return Status::kClosed;
      done += static_cast<size_t>(n);
      continue;
    }
    // Made once and never cleared: a read fills only what it returns.
    if (!buffer_) buffer_ = std::make_unique<char[]>(kReadChunk);
    buffered_at_ = 0;
    buffered_end_ = 0;
    ssize_t n = read(fd_.Get(), buffer_.get(), kReadChunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Status::kClosed;
    buffered_end_ = static_cast<size_t>(n);
  }
  return Status::kOk;
}

}  // namespace signpost
