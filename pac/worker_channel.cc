#include "pac/worker_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace signpost {

namespace {

constexpr size_t kRingBytes = size_t{128} << 10;
static_assert((kRingBytes & (kRingBytes - 1)) == 0, "a ring's size is a power of two");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "counts shared between processes");

// How long a Send waits for room without sleeping.
constexpr std::chrono::microseconds kWriteSpin{200};

// Looked at before every wait, and not only by a wait that sleeps: bytes that come one at a
// time, each within the spin, would otherwise keep a side past its deadline for as long as the
// frame's length allows.
bool Passed(std::optional<std::chrono::steady_clock::time_point> deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// The frame that hands the shared memory over, with its file.
constexpr char kOfferFrame[] = {1, 0, 0, 0, static_cast<char>(WorkerMessageType::kSharedMemory)};

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 0, or why the offer could not be sent.
int SendFile(int socket_fd, int file) {
  iovec part{const_cast<char*>(kOfferFrame), sizeof kOfferFrame};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &file, sizeof file);
  ssize_t sent;
  do {
    sent = sendmsg(socket_fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno;
  return sent == static_cast<ssize_t>(sizeof kOfferFrame) ? 0 : EIO;
}

// The one file of the message's rights, or -1; all others are closed. (The control room for
// one file holds two on a 64-bit system, so a second arrives without MSG_CTRUNC.)
int TakeOneFile(msghdr* message) {
  int file = -1;
  bool several = false;
  for (cmsghdr* header = CMSG_FIRSTHDR(message); header; header = CMSG_NXTHDR(message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
      if (file < 0 && !several) {
        file = received;
      } else {
        close(received);
        several = true;
      }
    }
  }
  if (several && file >= 0) {
    close(file);
    file = -1;
  }
  return file;
}

// The offer frame and its file, or -1.
int ReceiveFile(int socket_fd) {
  char frame[sizeof kOfferFrame] = {};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{frame, sizeof frame};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  const int file = TakeOneFile(&message);
  if (got != static_cast<ssize_t>(sizeof frame) ||
      std::memcmp(frame, kOfferFrame, sizeof frame) != 0 || (message.msg_flags & MSG_CTRUNC)) {
    if (file >= 0) close(file);
    return -1;
  }
  return file;
}

}  // namespace

struct WorkerChannel::Shared {
  RingCounts to_worker;
  RingCounts to_parent;
  alignas(64) std::atomic<uint32_t> memory_exhausted{0};
  alignas(4096) char to_worker_bytes[kRingBytes];
  char to_parent_bytes[kRingBytes];
};

void WorkerChannel::Close() {
  shared_ = nullptr;
  memory_.Reset();
  socket_.Reset();
  out_ = Ring();
  in_ = Ring();
}

bool WorkerChannel::Offer(int socket_fd, std::string* error) {
  Close();
  socket_.Reset(socket_fd);
  UniqueFd file;
  if (!memory_.Create(sizeof(Shared), &file, error)) {
    Close();
    return false;
  }
  Attach(false);
  // A worker that is gone already shows as a closed channel at the first Receive, with how
  // it ended; one that is there but did not get the memory would wait for it for ever.
  const int failure = SendFile(socket_.Get(), file.Get());
  if (failure != 0 && failure != EPIPE && failure != ECONNRESET) {
    *error = std::string("sending the shared memory: ") + std::strerror(failure);
    Close();
    return false;
  }
  return true;
}

bool WorkerChannel::Accept(int socket_fd) {
  Close();
  socket_.Reset(socket_fd);
  UniqueFd file(ReceiveFile(socket_.Get()));
  std::string error;
  if (!file.IsValid() || !memory_.Map(file.Get(), sizeof(Shared), &error)) {
    Close();
    return false;
  }
  Attach(true);
  return true;
}

void WorkerChannel::Attach(bool worker_side) {
  shared_ = static_cast<Shared*>(memory_.data());
  if (worker_side) {
    out_ = Ring{&shared_->to_parent, shared_->to_parent_bytes, 0};
    in_ = Ring{&shared_->to_worker, shared_->to_worker_bytes, 0};
  } else {
    out_ = Ring{&shared_->to_worker, shared_->to_worker_bytes, 0};
    in_ = Ring{&shared_->to_parent, shared_->to_parent_bytes, 0};
  }
  ResumeAfterChild();
}

bool WorkerChannel::ResumeAfterChild() {
  const uint64_t written = out_.counts->written.load();
  const uint64_t read = in_.counts->read.load();
  const bool moved = written != out_.position || read != in_.position;
  out_.position = written;
  in_.position = read;
  return moved;
}

void WorkerChannel::NoteMemoryExhausted() {
  if (shared_) shared_->memory_exhausted.store(1);
}

bool WorkerChannel::memory_exhausted() const {
  return shared_ && shared_->memory_exhausted.load() != 0;
}

void WorkerChannel::ClearMemoryExhausted() {
  if (shared_) shared_->memory_exhausted.store(0);
}

bool WorkerChannel::Send(WorkerMessageType type, const std::string& payload) {
  if (!open() || payload.size() >= std::numeric_limits<uint32_t>::max()) return false;
  std::optional<Clock::time_point> deadline;
  if (send_timeout_) deadline = Clock::now() + *send_timeout_;
  const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
  const char header[5] = {static_cast<char>(length), static_cast<char>(length >> 8),
                          static_cast<char>(length >> 16), static_cast<char>(length >> 24),
                          static_cast<char>(type)};
  if (!Write(header, sizeof header, deadline) || !Write(payload.data(), payload.size(), deadline)) {
    return false;
  }
  PublishWritten();
  return true;
}

WorkerChannel::Status WorkerChannel::Receive(size_t max_frame_bytes,
                                             std::optional<Clock::time_point> deadline,
                                             Received* received, std::chrono::microseconds spin) {
  if (!open()) return Status::kClosed;
  unsigned char header[5];
  Status status = Read(reinterpret_cast<char*>(header), sizeof header, deadline, spin);
  if (status != Status::kOk) return status;
  const uint32_t length = uint32_t{header[0]} | uint32_t{header[1]} << 8 |
                          uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24;
  if (length == 0 || length > max_frame_bytes) return Status::kMalformed;
  received->type = static_cast<WorkerMessageType>(header[4]);
  received->payload.resize(length - 1);
  status = Read(received->payload.data(), length - 1, deadline, spin);
  if (status == Status::kOk) PublishRead();
  return status;
}

bool WorkerChannel::Write(const char* data, size_t count,
                          std::optional<Clock::time_point> deadline) {
  while (count > 0) {
    const uint64_t unread = out_.position - out_.counts->read.load(std::memory_order_acquire);
    if (unread > kRingBytes) return false;  // the reader's count cannot be
    if (unread == kRingBytes) {
      PublishWritten();
      if (Passed(deadline)) return false;
      const uint64_t full_at = out_.position - kRingBytes;
      auto room = [&] { return out_.counts->read.load() != full_at; };
      if (Wait(room, &out_.counts->writer_sleeps, &out_.counts->writer_woken_at, deadline,
               kWriteSpin) != Status::kOk) {
        return false;
      }
      continue;
    }
    const size_t offset = static_cast<size_t>(out_.position & (kRingBytes - 1));
    const size_t take =
        std::min({count, static_cast<size_t>(kRingBytes - unread), kRingBytes - offset});
    std::memcpy(out_.bytes + offset, data, take);
    out_.position += take;
    data += take;
    count -= take;
  }
  return true;
}

WorkerChannel::Status WorkerChannel::Read(char* out, size_t count,
                                          std::optional<Clock::time_point> deadline,
                                          std::chrono::microseconds spin) {
  while (count > 0) {
    const uint64_t unread = in_.counts->written.load(std::memory_order_acquire) - in_.position;
    if (unread > kRingBytes) return Status::kMalformed;  // the writer's count cannot be
    if (unread == 0) {
      PublishRead();
      if (Passed(deadline)) return Status::kTimedOut;
      const uint64_t empty_at = in_.position;
      auto more = [&] { return in_.counts->written.load() != empty_at; };
      const Status status =
          Wait(more, &in_.counts->reader_sleeps, &in_.counts->reader_woken_at, deadline, spin);
      if (status != Status::kOk) return status;
      continue;
    }
    const size_t offset = static_cast<size_t>(in_.position & (kRingBytes - 1));
    const size_t take = std::min({count, static_cast<size_t>(unread), kRingBytes - offset});
    std::memcpy(out, in_.bytes + offset, take);
    in_.position += take;
    out += take;
    count -= take;
  }
  return Status::kOk;
}

// A count stored before the other side's flag is read, and a flag stored before the count is
// read again (Wait): one of the two sides sees the other's store, so a sleeper is always woken.
// All four are sequentially consistent: with an acquire load of the count, the flag's store
// could become visible only after that load (a store-load reordering, which weakly ordered
// processors make), and both sides would miss each other.
void WorkerChannel::PublishWritten() {
  out_.counts->written.store(out_.position);
  if (out_.counts->reader_sleeps.exchange(0) != 0) {
    out_.counts->reader_woken_at.store(Now());
    WakeOtherSide();
  }
}

void WorkerChannel::PublishRead() {
  in_.counts->read.store(in_.position);
  if (in_.counts->writer_sleeps.exchange(0) != 0) {
    in_.counts->writer_woken_at.store(Now());
    WakeOtherSide();
  }
}

template <class Ready>
WorkerChannel::Status WorkerChannel::Wait(Ready ready, std::atomic<uint32_t>* sleeps,
                                          const std::atomic<int64_t>* woken_at,
                                          std::optional<Clock::time_point> deadline,
                                          std::chrono::microseconds spin) {
  const std::chrono::microseconds budget = spin_budget_.Of(spin);
  if (budget.count() > 0 && SpinUntil(ready, budget)) return Status::kOk;
  const int64_t asleep_at = Now();
  for (;;) {
    sleeps->store(1);
    if (ready()) {
      sleeps->store(0);
      return Status::kOk;
    }
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        sleeps->store(0);
        return Status::kTimedOut;
      }
      timeout = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
    }
    pollfd watched{socket_.Get(), POLLIN, 0};
    const int woken = poll(&watched, 1, timeout);
    sleeps->store(0);
    if (woken < 0 && errno != EINTR) return Status::kClosed;
    const bool gone = woken > 0 && (!DrainWakeUps() || (watched.revents & (POLLERR | POLLNVAL)));
    if (ready()) {
      const int64_t woken_by = woken_at->load();
      if (woken_by >= asleep_at) spin_budget_.Woke(std::chrono::nanoseconds(Now() - woken_by));
      return Status::kOk;
    }
    if (gone) return Status::kClosed;
  }
}

void WorkerChannel::WakeOtherSide() {
  const char wake = 0;
  (void)send(socket_.Get(), &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool WorkerChannel::DrainWakeUps() {
  char wakes[64];
  // Bounded: a side that wakes this one without end only wakes this one again.
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = recv(socket_.Get(), wakes, sizeof wakes, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

}  // namespace signpost
