/*
 * The tests drive a real loop thread and check posting order, copying, the ended event and the
 * rules for closing. The fixture wires a loop to a handler that records payloads and to an event;
 * Start registers both, and Quit posts the quit message and blocks until the loop signals its end.
 * After that wait the recorded payloads are final and can be compared.
 */
#include "embedded/threaded_message_loop.h"

#include <mutex>
#include <thread>
#include <vector>

#include "embedded/manual_reset_event.h"
#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/component.h"

namespace signpost {
namespace {

constexpr uint32_t kQuit = 99;
constexpr uint32_t kNote = 1;

// Notes each message's payload and whether it ran on the loop; answers kMessageLoopQuit
// for the id kQuit.
class NotingHandler final : public Component<NotingHandler, HostMessageHandler> {
 public:
  HResult HandleMessage(const HostMessage& message) override {
    // The handler runs on the loop thread while the test reads the results from its own, so both
    // sides take this mutex.
    std::lock_guard<std::mutex> hold(mutex_);
    payloads_.push_back(message.payload);
    if (loop && loop->IsCurrentThread() != S_OK) ++off_loop_;
    return message.id == kQuit ? kMessageLoopQuit : S_OK;
  }
  std::vector<uintptr_t> Payloads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return payloads_;
  }
  int OffLoop() {
    std::lock_guard<std::mutex> hold(mutex_);
    return off_loop_;
  }
  HostMessageThread* loop = nullptr;  // set before the first message

 private:
  ~NotingHandler() override = default;
  std::mutex mutex_;
  std::vector<uintptr_t> payloads_;
  int off_loop_ = 0;
};

class ThreadedMessageLoopTest : public ::testing::Test {
 protected:
  ThreadedMessageLoopTest()
      : loop_(new ThreadedMessageLoop), handler_(new NotingHandler), ended_(new ManualResetEvent) {
    // A plain pointer, because the loop holds a reference to the handler and a counted one back
    // would form a cycle.
    handler_->loop = loop_.Get();
  }
  void Start() {
    ASSERT_EQ(loop_->SetHandler(handler_.Get()), S_OK);
    ASSERT_EQ(loop_->SetEndedEvent(ended_.Get()), S_OK);
  }
  HResult PostNote(uintptr_t payload) { return loop_->Post({kNote, 0, payload, 0}, 0); }
  void Quit() {
    // This message carries payload 0 and is recorded like the others, so the lists the tests
    // expect end in 0.
    ASSERT_EQ(loop_->Post({kQuit, 0, 0, 0}, 0), S_OK);
    ASSERT_EQ(ended_->Wait(-1), S_OK);
  }

  ComPtr<ThreadedMessageLoop> loop_;
  ComPtr<NotingHandler> handler_;
  ComPtr<ManualResetEvent> ended_;
};

TEST_F(ThreadedMessageLoopTest, HandlesCopiesInPostingOrderOnItsThread) {
  Start();
  HostMessage message = {kNote, 0, 1, 0};
  for (uintptr_t payload = 1; payload <= 5; ++payload) {
    message.payload = payload;
    ASSERT_EQ(loop_->Post(message, 0), S_OK);
  }
  message.payload = 0;  // the loop holds its own copies
  Quit();
  // The final 0 comes from Quit; an overwritten fifth message would show up as 0 in place of 5.
  EXPECT_EQ(handler_->Payloads(), (std::vector<uintptr_t>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(handler_->OffLoop(), 0);
  EXPECT_EQ(loop_->IsCurrentThread(), E_FAIL);
  EXPECT_EQ(loop_->Close(0), S_OK);
}

TEST_F(ThreadedMessageLoopTest, AfterQuitPostsAreRefusedAndTheEndIsSignalled) {
  Start();
  Quit();
  EXPECT_EQ(PostNote(7), E_FAIL);
  auto late = MakeCounted<ManualResetEvent>();
  EXPECT_EQ(loop_->SetEndedEvent(late.Get()), S_OK);
  EXPECT_EQ(late->IsSignalled(), S_OK) << "an event set after the end is signalled at once";
  EXPECT_EQ(loop_->Close(0), S_OK);
  // Payload 7 is absent because that post was refused.
  EXPECT_EQ(handler_->Payloads(), (std::vector<uintptr_t>{0}));
}

TEST_F(ThreadedMessageLoopTest, CloseStopsARunningLoop) {
  Start();
  // Nonzero flags are refused before anything changes, so the loop is still running for the next
  // call.
  EXPECT_EQ(loop_->Close(1), E_FAIL);
  EXPECT_EQ(loop_->Close(0), S_OK);
  // No wait is needed: Close joins the thread, which signals the event before it finishes.
  EXPECT_EQ(ended_->IsSignalled(), S_OK);
  EXPECT_EQ(PostNote(1), E_FAIL);
  EXPECT_EQ(loop_->Close(0), S_OK) << "closing twice is harmless";
}

TEST_F(ThreadedMessageLoopTest, CloseIsRefusedOnTheLoopsOwnThread) {
  // A handler that tries to close its own loop.
  struct Closer final : Component<Closer, HostMessageHandler> {
    HResult HandleMessage(const HostMessage&) override {
      answer = loop->Close(0);
      on_loop = loop->IsCurrentThread();
      return kMessageLoopQuit;
    }
    HostMessageThread* loop = nullptr;
    // Both start at the opposite of the expected result, so the checks fail if the handler never
    // ran.
    HResult answer = S_OK, on_loop = E_FAIL;
  };
  auto closer = MakeCounted<Closer>();
  closer->loop = loop_.Get();
  ASSERT_EQ(loop_->SetHandler(closer.Get()), S_OK);
  ASSERT_EQ(loop_->SetEndedEvent(ended_.Get()), S_OK);
  ASSERT_EQ(PostNote(0), S_OK);
  ASSERT_EQ(ended_->Wait(-1), S_OK);
  EXPECT_EQ(closer->answer, E_FAIL);
  EXPECT_EQ(closer->on_loop, S_OK);
  EXPECT_EQ(loop_->Close(0), S_OK);
}

TEST_F(ThreadedMessageLoopTest, ConcurrentPostersKeepTheirOwnOrder) {
  Start();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      // The payload encodes poster and position: 20007 is message 7 of poster 2. Positions stay
      // below 500, so they cannot spill into the poster's part.
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(PostNote(t * 10000 + i), S_OK);
    });
  }
  // Joined before Quit so that the quit message is queued last; posts after it could be dropped or
  // refused.
  for (std::thread& poster : posters) poster.join();
  Quit();
  std::vector<uintptr_t> payloads = handler_->Payloads();
  // 4 posters with 500 messages each, plus the quit message, make 2001.
  ASSERT_EQ(payloads.size(), size_t{kThreads * kEach + 1});
  std::vector<int> next(kThreads, 0);
  // Stops before the last entry, the quit message. Posters may interleave freely, but each one's
  // positions must count up without gaps.
  for (size_t i = 0; i + 1 < payloads.size(); ++i) {
    int t = static_cast<int>(payloads[i] / 10000);
    ASSERT_EQ(static_cast<int>(payloads[i] % 10000), next[t]++);
  }
  EXPECT_EQ(loop_->Close(0), S_OK);
}

}  // namespace
}  // namespace signpost
