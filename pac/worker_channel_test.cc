#include "pac/worker_channel.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace signpost {

// Reaches into a channel's rings to play a worker that breaks them.
class WorkerChannelTestPeer {
 public:
  // This side's own counts of the bytes it wrote and read.
  static uint64_t written(const WorkerChannel& channel) { return channel.out_.position; }
  static uint64_t read(const WorkerChannel& channel) { return channel.in_.position; }

  // Stores a count of bytes written to the other side, or read from it, that this side never
  // moved, and wakes the other side.
  static void StoreWritten(WorkerChannel* channel, uint64_t count) {
    channel->out_.counts->written.store(count);
    channel->WakeOtherSide();
  }
  static void StoreRead(WorkerChannel* channel, uint64_t count) {
    channel->in_.counts->read.store(count);
    channel->WakeOtherSide();
  }
  // Bytes as they stand, whatever frame they make; unpublished, the other side should never
  // read them.
  static bool WriteRaw(WorkerChannel* channel, const std::string& bytes, bool publish = true) {
    if (!channel->Write(bytes.data(), bytes.size(), std::nullopt)) return false;
    if (publish) channel->PublishWritten();
    return true;
  }
  // The other side's count of the bytes it read of what this one wrote.
  static uint64_t read_by_other_side(const WorkerChannel& channel) {
    return channel.out_.counts->read.load();
  }
  // Whether the other side has said it sleeps until this one writes.
  static bool reader_sleeps(const WorkerChannel& channel) {
    return channel.out_.counts->reader_sleeps.load() != 0;
  }
};

namespace {

using Received = WorkerChannel::Received;
using Status = WorkerChannel::Status;

// The channel's ring: frames several times its size cross in parts.
constexpr size_t kRingBytes = size_t{128} << 10;
constexpr size_t kBound = size_t{8} << 20;
constexpr std::chrono::microseconds kSpin{300};
constexpr int kNoChannel = 100;

// The worker's side of a test, in a process of its own: 0 when everything it checked held,
// else the number of the check that failed.
using WorkerBody = std::function<int(WorkerChannel*)>;

// Bytes that tell where they came from and where in the frame they sit.
std::string Pattern(size_t size, size_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + (i >> 9) + seed * 31) & 0xff);
  return bytes;
}

std::string Header(uint32_t length, WorkerMessageType type) {
  return {static_cast<char>(length), static_cast<char>(length >> 8),
          static_cast<char>(length >> 16), static_cast<char>(length >> 24),
          static_cast<char>(type)};
}

bool ReceiveFrame(WorkerChannel* channel, WorkerMessageType type, const std::string& payload,
                  std::chrono::microseconds spin = kSpin) {
  Received received;
  return channel->Receive(kBound, std::nullopt, &received, spin) == Status::kOk &&
         received.type == type && received.payload == payload;
}

// Returns once the parent has closed its side; the channel itself is left untouched, so that
// counts a test broke stay broken.
int UntilParentGone(WorkerChannel* channel) {
  char bytes[64];
  for (;;) {
    const ssize_t got = recv(channel->fd(), bytes, sizeof bytes, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return 0;
  }
}

// How a process ended: its exit status, or 128 and the signal.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A worker process forked from the test's (which has no other threads), on the far side of
// a channel this one offered.
class ForkedWorker {
 public:
  explicit ForkedWorker(const WorkerBody& body) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    pid_ = fork();
    if (pid_ < 0) {
      close(pair[0]);
      close(pair[1]);
      return;
    }
    if (pid_ == 0) {
      close(pair[0]);
      WorkerChannel channel;
      _exit(channel.Accept(pair[1]) ? body(&channel) : kNoChannel);
    }
    close(pair[1]);
    std::string error;
    offered_ = pid_ > 0 && channel_.Offer(pair[0], &error);
  }
  ~ForkedWorker() {
    if (pid_ <= 0) return;
    (void)kill(pid_, SIGKILL);
    (void)Reap(pid_);
  }

  bool started() const { return offered_; }
  pid_t pid() const { return pid_; }
  WorkerChannel* channel() { return &channel_; }
  // Waits for the worker to end.
  int Finish() {
    const int status = Reap(pid_);
    pid_ = -1;
    return status;
  }
  // Closes this side, which ends a worker waiting for it to go.
  int CloseAndFinish() {
    channel_.Close();
    return Finish();
  }

 private:
  pid_t pid_ = -1;
  bool offered_ = false;
  WorkerChannel channel_;
};

const WorkerMessageType kTypes[] = {WorkerMessageType::kEvaluate, WorkerMessageType::kNameQuestion,
                                    WorkerMessageType::kNameAnswer, WorkerMessageType::kOutcome};

TEST(WorkerChannelTest, FramesOfAnySizeCrossIntactAndInOrderBothWays) {
  const size_t sizes[] = {0,
                          1,
                          1000,
                          kRingBytes - 5,
                          kRingBytes - 4,
                          kRingBytes,
                          0,
                          3 * kRingBytes + 7,
                          17,
                          (size_t{1} << 20) + 3};
  // Without a spin every wait for the other side, for a frame or for room, sleeps.
  for (const std::chrono::microseconds spin : {std::chrono::microseconds{0}, kSpin}) {
    SCOPED_TRACE("spin " + std::to_string(spin.count()) + " us");
    ForkedWorker worker([&](WorkerChannel* channel) {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        if (!ReceiveFrame(channel, kTypes[i % 4], Pattern(sizes[i], i), spin)) return 1;
      }
      for (size_t i = 0; i < std::size(sizes); ++i) {
        if (!channel->Send(kTypes[(i + 1) % 4], Pattern(sizes[i], i + 100))) return 2;
      }
      return 0;
    });
    ASSERT_TRUE(worker.started());
    WorkerChannel* channel = worker.channel();
    for (size_t i = 0; i < std::size(sizes); ++i) {
      ASSERT_TRUE(channel->Send(kTypes[i % 4], Pattern(sizes[i], i))) << sizes[i];
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i) + " of " + std::to_string(sizes[i]) + " bytes");
      Received received;
      ASSERT_EQ(channel->Receive(kBound, std::nullopt, &received, spin), Status::kOk);
      EXPECT_EQ(received.type, kTypes[(i + 1) % 4]);
      EXPECT_TRUE(received.payload == Pattern(sizes[i], i + 100));
    }
    EXPECT_EQ(worker.Finish(), 0);
  }
}

TEST(WorkerChannelTest, ASideThatSleepsIsWokenByEverySend) {
  // No spin on either side: each waits asleep on the socket, and a lost wake-up hangs here.
  constexpr int kRoundTrips = 3000;
  constexpr std::chrono::microseconds kNoSpin{0};
  ForkedWorker worker([&](WorkerChannel* channel) {
    for (int i = 0; i < kRoundTrips; ++i) {
      Received received;
      if (channel->Receive(kBound, std::nullopt, &received, kNoSpin) != Status::kOk) return 1;
      if (received.payload != std::to_string(i)) return 2;
      if (!channel->Send(WorkerMessageType::kOutcome, received.payload + "!")) return 3;
    }
    return 0;
  });
  ASSERT_TRUE(worker.started());
  WorkerChannel* channel = worker.channel();
  for (int i = 0; i < kRoundTrips; ++i) {
    ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, std::to_string(i)));
    ASSERT_TRUE(
        ReceiveFrame(channel, WorkerMessageType::kOutcome, std::to_string(i) + "!", kNoSpin))
        << "round trip " << i;
  }
  EXPECT_EQ(worker.Finish(), 0);
}

TEST(WorkerChannelTest, AWorkerThatIsGoneIsClosedAfterItsLastFrame) {
  struct Case {
    const char* name;
    std::optional<size_t> last_frame;
    // The parent reads only once the worker has ended; else while it goes.
    bool read_after_exit;
    std::chrono::microseconds spin;
  } cases[] = {
      {"a small frame, read after the exit", 100, true, kSpin},
      {"a small frame, read after the exit, asleep", 100, true, std::chrono::microseconds{0}},
      {"a frame larger than the ring, read while it goes", 3 * kRingBytes + 1, false, kSpin},
      {"a frame larger than the ring, read asleep", 3 * kRingBytes + 1, false,
       std::chrono::microseconds{0}},
      {"no frame", std::nullopt, false, kSpin},
      {"no frame, asleep", std::nullopt, true, std::chrono::microseconds{0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ForkedWorker worker([&](WorkerChannel* channel) {
      if (test.last_frame &&
          !channel->Send(WorkerMessageType::kOutcome, Pattern(*test.last_frame, 1))) {
        return 1;
      }
      return 0;
    });
    ASSERT_TRUE(worker.started());
    if (test.read_after_exit) {
      ASSERT_EQ(worker.Finish(), 0);
    }
    WorkerChannel* channel = worker.channel();
    Received received;
    if (test.last_frame) {
      ASSERT_EQ(channel->Receive(kBound, std::nullopt, &received, test.spin), Status::kOk);
      EXPECT_TRUE(received.payload == Pattern(*test.last_frame, 1));
    }
    EXPECT_EQ(channel->Receive(kBound, std::nullopt, &received, test.spin), Status::kClosed);
    EXPECT_EQ(channel->Receive(kBound, std::nullopt, &received, test.spin), Status::kClosed);
    if (!test.read_after_exit) {
      EXPECT_EQ(worker.Finish(), 0);
    }
  }
}

// The state letter of a process (R, S, T...) from /proc.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

TEST(WorkerChannelTest, AFrameAndTheHangUpThatWakeASleeperTogetherGiveTheFrameFirst) {
  ForkedWorker worker([](WorkerChannel* channel) {
    Received received;
    if (channel->Receive(kBound, std::nullopt, &received, std::chrono::microseconds{0}) !=
            Status::kOk ||
        received.payload != "last words") {
      return 1;
    }
    return channel->Receive(kBound, std::nullopt, &received, kSpin) == Status::kClosed ? 0 : 2;
  });
  ASSERT_TRUE(worker.started());
  // Once the worker has said it sleeps and is asleep, nothing but the socket wakes it: it is
  // in its poll. Stopped there, it finds the frame's wake-up and the hang-up both at once.
  for (;;) {
    const bool said = WorkerChannelTestPeer::reader_sleeps(*worker.channel());
    const char state = ProcessState(worker.pid());
    ASSERT_NE(state, 'Z') << "the worker ended before it slept";
    if (said && state == 'S') break;
    sched_yield();
  }
  ASSERT_EQ(kill(worker.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(worker.pid(), &status, WUNTRACED), worker.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_TRUE(worker.channel()->Send(WorkerMessageType::kOutcome, "last words"));
  worker.channel()->Close();
  ASSERT_EQ(kill(worker.pid(), SIGCONT), 0);
  EXPECT_EQ(worker.Finish(), 0);
}

TEST(WorkerChannelTest, AParentThatIsGoneIsClosedAfterItsLastFrame) {
  ForkedWorker worker([](WorkerChannel* channel) {
    if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 2))) return 1;
    Received received;
    return channel->Receive(kBound, std::nullopt, &received, kSpin) == Status::kClosed ? 0 : 2;
  });
  ASSERT_TRUE(worker.started());
  ASSERT_TRUE(worker.channel()->Send(WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 2)));
  EXPECT_EQ(worker.CloseAndFinish(), 0);
}

TEST(WorkerChannelTest, ASendToAGoneWorkerFailsWhenItWaitsForRoom) {
  ForkedWorker worker([](WorkerChannel*) { return 0; });
  ASSERT_TRUE(worker.started());
  ASSERT_EQ(worker.Finish(), 0);
  WorkerChannel* channel = worker.channel();
  // A frame that fits is left in the ring; the next has no room and nobody to make it.
  EXPECT_TRUE(channel->Send(WorkerMessageType::kEvaluate, "fits"));
  EXPECT_FALSE(channel->Send(WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 3)));
}

TEST(WorkerChannelTest, AReceiveWithNothingSentTimesOutAndTheChannelGoesOn) {
  struct Case {
    const char* name;
    std::chrono::milliseconds deadline_in;
    std::chrono::microseconds spin;
  } cases[] = {
      {"a deadline that has passed", std::chrono::milliseconds{-1}, kSpin},
      {"a deadline ahead, asleep", std::chrono::milliseconds{20}, std::chrono::microseconds{0}},
      {"a deadline ahead, spinning first", std::chrono::milliseconds{20}, kSpin},
      {"a deadline ahead, within the spin", std::chrono::milliseconds{1},
       std::chrono::microseconds{5000}},
  };
  ForkedWorker worker([&](WorkerChannel* channel) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, "go")) return 1;
      if (!channel->Send(WorkerMessageType::kOutcome, "late")) return 2;
    }
    return UntilParentGone(channel);
  });
  ASSERT_TRUE(worker.started());
  WorkerChannel* channel = worker.channel();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Received received;
    EXPECT_EQ(channel->Receive(kBound, WorkerChannel::Clock::now() + test.deadline_in, &received,
                               test.spin),
              Status::kTimedOut);
    ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, "go"));
    EXPECT_TRUE(ReceiveFrame(channel, WorkerMessageType::kOutcome, "late"));
  }
  EXPECT_EQ(worker.CloseAndFinish(), 0);
}

// Writes a frame without publishing it, then publishes a count made from the one before it.
bool BreakWrittenCount(WorkerChannel* channel, uint64_t (*count)(uint64_t written)) {
  const uint64_t written = WorkerChannelTestPeer::written(*channel);
  if (!WorkerChannelTestPeer::WriteRaw(channel, Header(6, WorkerMessageType::kOutcome) + "after",
                                       false)) {
    return false;
  }
  WorkerChannelTestPeer::StoreWritten(channel, count(written));
  return true;
}

TEST(WorkerChannelTest, AWorkerThatBreaksItsCountOrItsFramesIsMalformed) {
  constexpr size_t kSmallBound = 4096;
  struct Case {
    const char* name;
    std::function<bool(WorkerChannel*)> break_it;
  } cases[] = {
      // Behind each broken count, a frame the parent would read if it took the count.
      {"more unread than the ring holds",
       [](WorkerChannel* channel) {
         return BreakWrittenCount(channel,
                                  [](uint64_t written) { return written + kRingBytes + 1; });
       }},
      {"a count that went back",
       [](WorkerChannel* channel) {
         return BreakWrittenCount(channel, [](uint64_t written) { return written - 1; });
       }},
      {"a count far ahead",
       [](WorkerChannel* channel) {
         return BreakWrittenCount(channel, [](uint64_t) { return uint64_t{1} << 63; });
       }},
      {"a frame without even a type",
       [](WorkerChannel* channel) {
         return WorkerChannelTestPeer::WriteRaw(channel, Header(0, WorkerMessageType::kOutcome));
       }},
      {"a frame one byte past the reader's bound",
       [](WorkerChannel* channel) {
         return WorkerChannelTestPeer::WriteRaw(
             channel, Header(kSmallBound + 1, WorkerMessageType::kOutcome));
       }},
      {"a frame of 4 GiB",
       [](WorkerChannel* channel) {
         return WorkerChannelTestPeer::WriteRaw(channel,
                                                Header(UINT32_MAX, WorkerMessageType::kOutcome));
       }},
      {"a frame past the bound, sent whole",
       [](WorkerChannel* channel) {
         return channel->Send(WorkerMessageType::kOutcome, Pattern(kSmallBound, 4));
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ForkedWorker worker([&](WorkerChannel* channel) {
      if (!channel->Send(WorkerMessageType::kOutcome, "before")) return 1;
      // Broken only once the parent has read what came before.
      if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, "read")) return 2;
      if (!test.break_it(channel)) return 3;
      return UntilParentGone(channel);
    });
    ASSERT_TRUE(worker.started());
    WorkerChannel* channel = worker.channel();
    Received received;
    ASSERT_EQ(channel->Receive(kSmallBound, std::nullopt, &received, kSpin), Status::kOk);
    EXPECT_EQ(received.payload, "before");
    ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, "read"));
    EXPECT_EQ(channel->Receive(kSmallBound, std::nullopt, &received, kSpin), Status::kMalformed);
    EXPECT_EQ(worker.CloseAndFinish(), 0);
  }
}

bool ParentGone(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) != 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Feeds a frame a byte at a time, each once the parent has read all before it and is about
// to wait for more.
int Trickle(WorkerChannel* channel, const std::string& frame) {
  for (const char byte : frame) {
    while (WorkerChannelTestPeer::read_by_other_side(*channel) !=
           WorkerChannelTestPeer::written(*channel)) {
      if (ParentGone(channel->fd())) return 0;
      sched_yield();
    }
    if (!WorkerChannelTestPeer::WriteRaw(channel, std::string(1, byte))) return 1;
  }
  return UntilParentGone(channel);
}

TEST(WorkerChannelTest, ADeadlineStopsAFrameThatComesAByteAtATime) {
  const std::string payload = Pattern(size_t{64} << 10, 8);
  ForkedWorker worker([&](WorkerChannel* channel) {
    return Trickle(channel, Header(payload.size() + 1, WorkerMessageType::kOutcome) + payload);
  });
  ASSERT_TRUE(worker.started());
  // Each byte comes well within the spin, and the deadline has passed when the first wait
  // begins.
  Received received;
  EXPECT_EQ(worker.channel()->Receive(kBound, WorkerChannel::Clock::now(), &received, kSpin),
            Status::kTimedOut);
  EXPECT_EQ(worker.CloseAndFinish(), 0);
}

TEST(WorkerChannelTest, AWorkerThatMovesTheParentsReadCountFailsTheParentsSend) {
  struct Case {
    const char* name;
    // The count stored, from the bytes the parent really wrote.
    uint64_t (*count)(uint64_t written);
  } cases[] = {
      {"read past what was written", [](uint64_t written) { return written + 1; }},
      {"more than a ring left unread", [](uint64_t written) { return written - kRingBytes - 1; }},
      {"a count far ahead", [](uint64_t) { return uint64_t{1} << 63; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ForkedWorker worker([&](WorkerChannel* channel) {
      if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 5)))
        return 1;
      WorkerChannelTestPeer::StoreRead(channel, test.count(WorkerChannelTestPeer::read(*channel)));
      if (!channel->Send(WorkerMessageType::kOutcome, "broken")) return 2;
      return UntilParentGone(channel);
    });
    ASSERT_TRUE(worker.started());
    WorkerChannel* channel = worker.channel();
    ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 5)));
    ASSERT_TRUE(ReceiveFrame(channel, WorkerMessageType::kOutcome, "broken"));
    EXPECT_FALSE(channel->Send(WorkerMessageType::kEvaluate, "next"));
    EXPECT_FALSE(channel->Send(WorkerMessageType::kEvaluate, Pattern(2 * kRingBytes, 6)));
    EXPECT_EQ(worker.CloseAndFinish(), 0);
  }
}

// The files this process has open.
int OpenFileCount() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return -1;
  int count = 0;
  while (readdir(folder)) ++count;
  closedir(folder);
  return count;
}

bool SendWithFiles(int socket_fd, const std::string& bytes, const std::vector<int>& files) {
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * files.size()));
  if (!files.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * files.size());
    std::memcpy(CMSG_DATA(header), files.data(), sizeof(int) * files.size());
  }
  return sendmsg(socket_fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

TEST(WorkerChannelTest, AcceptTakesTheOfferAndNothingElseAndKeepsNoFileOfIt) {
  const std::string offer = Header(1, WorkerMessageType::kSharedMemory);
  struct Case {
    const char* name;
    std::string bytes;
    int files;
    bool accepted;
  } cases[] = {
      {"the offer", offer, 1, true},
      {"the offer without its file", offer, 0, false},
      {"another frame with a file", Header(1, WorkerMessageType::kEvaluate), 1, false},
      {"the offer with two files", offer, 2, false},
      {"part of the offer, then the parent gone", offer.substr(0, 3), 1, false},
      {"nothing, the parent gone", "", 0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pair[0]);
      const int before = OpenFileCount();
      WorkerChannel channel;
      if (channel.Accept(pair[1]) != test.accepted) _exit(1);
      // The memory's file is closed once mapped; a refused offer's files and socket too.
      _exit(OpenFileCount() == before - (test.accepted ? 0 : 1) ? 0 : 2);
    }
    close(pair[1]);
    std::vector<int> files;
    for (int i = 0; i < test.files; ++i) {
      files.push_back(memfd_create("offered", MFD_CLOEXEC));
      ASSERT_GE(files.back(), 0);
      ASSERT_EQ(ftruncate(files.back(), off_t{1} << 20), 0);
    }
    if (!test.bytes.empty()) {
      EXPECT_TRUE(SendWithFiles(pair[0], test.bytes, files));
    }
    for (int file : files) close(file);
    close(pair[0]);
    EXPECT_EQ(Reap(child), 0);
  }
}

TEST(WorkerChannelTest, FramesOfAForkedChildThenOfTheWorkerArriveInOrder) {
  constexpr int kRequests = 3;
  const std::string outcome = Pattern(3 * kRingBytes + 11, 7);
  ForkedWorker worker([&](WorkerChannel* channel) {
    for (int i = 0; i < kRequests; ++i) {
      if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, "request " + std::to_string(i))) {
        return 1;
      }
      const pid_t child = fork();
      if (child == 0) {
        // The child asks, is answered, and answers the request; the worker's own counts
        // stay where they were at the fork.
        if (!channel->Send(WorkerMessageType::kNameQuestion, "where")) _exit(1);
        if (!ReceiveFrame(channel, WorkerMessageType::kNameAnswer, "here")) _exit(2);
        channel->NoteMemoryExhausted();
        _exit(channel->Send(WorkerMessageType::kOutcome, outcome) ? 0 : 3);
      }
      if (child < 0 || Reap(child) != 0) return 2;
      if (!channel->ResumeAfterChild()) return 6;
      // A child that leaves the channel alone moves nothing.
      const pid_t idle = fork();
      if (idle == 0) _exit(0);
      if (idle < 0 || Reap(idle) != 0 || channel->ResumeAfterChild()) return 7;
      if (!channel->Send(WorkerMessageType::kReady, "after " + std::to_string(i))) return 3;
    }
    if (!ReceiveFrame(channel, WorkerMessageType::kEvaluate, "last")) return 4;
    return channel->Send(WorkerMessageType::kOutcome, "last answered") ? 0 : 5;
  });
  ASSERT_TRUE(worker.started());
  WorkerChannel* channel = worker.channel();
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    channel->ClearMemoryExhausted();
    ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, "request " + std::to_string(i)));
    ASSERT_TRUE(ReceiveFrame(channel, WorkerMessageType::kNameQuestion, "where"));
    EXPECT_FALSE(channel->memory_exhausted());
    ASSERT_TRUE(channel->Send(WorkerMessageType::kNameAnswer, "here"));
    Received received;
    ASSERT_EQ(channel->Receive(kBound, std::nullopt, &received, kSpin), Status::kOk);
    EXPECT_EQ(received.type, WorkerMessageType::kOutcome);
    EXPECT_TRUE(received.payload == outcome);
    EXPECT_TRUE(channel->memory_exhausted());
    ASSERT_TRUE(ReceiveFrame(channel, WorkerMessageType::kReady, "after " + std::to_string(i)));
  }
  ASSERT_TRUE(channel->Send(WorkerMessageType::kEvaluate, "last"));
  EXPECT_TRUE(ReceiveFrame(channel, WorkerMessageType::kOutcome, "last answered"));
  EXPECT_EQ(worker.Finish(), 0);
}

}  // namespace
}  // namespace signpost
