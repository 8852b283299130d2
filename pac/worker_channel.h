#pragma once
// WorkerChannel: the frames of worker_wire.h between the resolver's process and an engine
// worker. The frames travel through two rings of bytes in memory both processes map, one for
// each direction; the stream socket between them only wakes a side that went to sleep
// waiting, and tells each side when the other is gone.
//
// Handing a frame to a side that is awake and waiting for it takes no system call. Over the
// socket each hand-over cost a send, a read and the polls between (about 4 us each way on a
// virtual machine), and a request with a name question makes four of them. A side that
// waited longer than its spin sleeps on the socket, and the other side wakes it.
//
// The parent makes the shared memory (Offer) and sends it over the socket; the worker takes
// it (Accept) before anything else. The parent trusts nothing in it: each side keeps its own
// count of the bytes it moved, a count of the other side's that cannot be (more unread bytes
// than a ring holds) makes the channel malformed, and bytes are copied out before anything
// reads them. The memory is sealed at its size, so the worker cannot make the parent's
// mapping fault.
//
// Receive waits at most until a deadline and refuses a frame longer than its bound before
// reading it. Send waits for room in the ring no longer than the send timeout, and fails when
// the other side is gone while it waits; a frame that fits is left in the ring without a look
// at the socket, and a side that is gone shows at the next Receive.
//
// Threads: one thread at a time per channel; NoteMemoryExhausted from any of the worker's.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/spin_wait.h"
#include "pac/worker_wire.h"
#include "platform/shared_memory.h"
#include "platform/unique_fd.h"

namespace signpost {

class WorkerChannel {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Status {
    kOk,
    kTimedOut,   // the deadline passed first; the channel may hold half a frame
    kClosed,     // the other side is gone (or the connection failed)
    kMalformed,  // an empty or oversized frame, or a ring the other side broke
  };

  struct Received {
    WorkerMessageType type{};
    std::string payload;
  };

  // One direction's counts, in the shared memory.
  struct RingCounts {
    alignas(64) std::atomic<uint64_t> written{0};
    alignas(64) std::atomic<uint64_t> read{0};
    // Set by a side before it sleeps waiting for the other side's count to move.
    alignas(64) std::atomic<uint32_t> reader_sleeps{0};
    std::atomic<uint32_t> writer_sleeps{0};
    // When the other side last woke a sleeper (steady clock, nanoseconds): how long the
    // wake-up took tunes the sleeper's spins. Never trusted beyond that.
    std::atomic<int64_t> reader_woken_at{0};
    std::atomic<int64_t> writer_woken_at{0};
  };

  WorkerChannel() = default;
  ~WorkerChannel() { Close(); }
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  // The parent's side: takes socket_fd over, makes the shared memory and sends it to the
  // worker. False, with the reason, when the memory cannot be made or sent. A worker that is
  // gone already shows as a closed channel at the first Receive.
  bool Offer(int socket_fd, std::string* error);
  // The worker's side: takes socket_fd over and waits for the parent's shared memory.
  bool Accept(int socket_fd);

  // How long a Send waits for room at most (none: as long as it takes).
  void SetSendTimeout(std::chrono::milliseconds timeout) { send_timeout_ = timeout; }
  bool Send(WorkerMessageType type, const std::string& payload);
  // A deadline of none waits as long as it takes. With a spin, Receive first waits without
  // sleeping for up to that long: a reply that comes within it costs no wake-up of this
  // thread, which on a virtual machine is the dearest part of a round trip (tens of
  // microseconds).
  Status Receive(size_t max_frame_bytes, std::optional<Clock::time_point> deadline,
                 Received* received, std::chrono::microseconds spin = {});

  // The worker: a child it forked may have used the channel and has ended; go on from where
  // the child left the rings, and say whether it moved them. Only a child that ended as it
  // meant to leaves them between exchanges: one that ended halfway through a frame it wrote,
  // or with the answer to a question of its still to come, leaves them where this side
  // cannot tell what the parent will read next.
  bool ResumeAfterChild();

  // The engine ran out of memory during the request that runs: the worker notes it (without
  // allocating, from any thread), the parent reads it, and clears it before each request.
  void NoteMemoryExhausted();
  bool memory_exhausted() const;
  void ClearMemoryExhausted();

  int fd() const { return socket_.Get(); }
  bool open() const { return socket_.IsValid() && shared_ != nullptr; }
  void Close();

 private:
  struct Shared;
  struct Ring {
    RingCounts* counts = nullptr;
    char* bytes = nullptr;
    // This side's own count: bytes written to the outgoing ring, read from the incoming.
    uint64_t position = 0;
  };

  // Plays, in tests, a worker that breaks the rings.
  friend class WorkerChannelTestPeer;

  void Attach(bool worker_side);
  bool Write(const char* data, size_t count, std::optional<Clock::time_point> deadline);
  Status Read(char* out, size_t count, std::optional<Clock::time_point> deadline,
              std::chrono::microseconds spin);
  // Makes this side's count seen by the other side, and wakes it if it sleeps.
  void PublishWritten();
  void PublishRead();
  // ready reads the other side's count with a sequentially consistent load (PublishWritten).
  template <class Ready>
  Status Wait(Ready ready, std::atomic<uint32_t>* sleeps, const std::atomic<int64_t>* woken_at,
              std::optional<Clock::time_point> deadline, std::chrono::microseconds spin);
  void WakeOtherSide();
  // Empties the socket of wake-ups; false once the other side has closed it.
  bool DrainWakeUps();

  UniqueFd socket_;
  SharedMemory memory_;
  Shared* shared_ = nullptr;
  Ring out_;
  Ring in_;
  std::optional<std::chrono::milliseconds> send_timeout_;
  SpinBudget spin_budget_;
};

}  // namespace signpost
