/*
 * Checks the order in which answers are let go, mostly by finishing requests in another order than
 * they were entered. Results are the requests' own indexes as text, so a released string shows
 * directly which answers went out and in what order. The remaining tests look at MustWait and at
 * Clear, where an answer must stop counting or must not reach its sink.
 */
#include "resolver/answer_order.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/testing/recording_result_sink.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

// Requests of sinks "a", "b", "c" (batch 0: outside a drain), finished in the given order;
// what goes out after each finish.
struct Request {
  char sink;
  uint64_t batch;
};

// Gives one string for each finish: "12" means that this finish let requests 1 and 2 go, in that
// order, and "" that it let none go. The size check at the end demands that finish_order names
// every request.
Strings Released(const std::vector<Request>& requests, const std::vector<size_t>& finish_order) {
  AnswerOrder order;
  std::map<char, ComPtr<RecordingResultSink>> sinks;
  std::vector<AnswerOrder::Ticket> tickets;
  for (const Request& request : requests) {
    auto& sink = sinks[request.sink];
    if (!sink) sink = RecordingResultSink::Make();
    tickets.push_back(order.Enter(sink.Get(), request.batch, ""));
  }
  Strings out;
  for (size_t index : finish_order) {
    order.Finish(tickets[index], std::to_string(index));
    std::string step;
    while (auto answer = order.TakeReady()) step += *answer->result;
    out.push_back(step);
  }
  EXPECT_EQ(order.size(), 0u);
  return out;
}

TEST(AnswerOrderTest, AnswersWaitOnlyForTheirOwnSinkAndTheirOwnDrain) {
  struct {
    const char* name;
    std::vector<Request> requests;
    std::vector<size_t> finish_order;
    Strings released;  // after each finish
  } cases[] = {
      {"one sink, finished backwards", {{'a', 0}, {'a', 0}, {'a', 0}}, {2, 1, 0}, {"", "", "012"}},
      {"sinks do not wait for each other",
       {{'a', 0}, {'b', 0}, {'c', 0}},
       {2, 1, 0},
       {"2", "1", "0"}},
      {"only the sink's own earlier requests",
       {{'a', 0}, {'b', 0}, {'a', 0}},
       {2, 1, 0},
       {"", "1", "02"}},
      {"a drain answers in arrival order",
       {{'a', 7}, {'b', 7}, {'c', 7}},
       {2, 0, 1},
       {"", "0", "12"}},
      {"outside the drain, no wait", {{'a', 7}, {'b', 7}, {'c', 0}}, {2, 1, 0}, {"2", "", "01"}},
      {"both chains hold", {{'a', 0}, {'b', 7}, {'a', 7}}, {2, 1, 0}, {"", "1", "02"}},
  };
  // Take "both chains hold". Request 2 finishes first but stands behind 0 in sink a's chain and
  // behind 1 in batch 7. Request 1 goes out at once, which leaves 2 at the front of the batch but
  // still behind 0. Finishing 0 then releases "02".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Released(c.requests, c.finish_order), c.released);
  }
}

// A sink that always has requests under way, far more than a chain keeps before it drops
// the tickets already answered, still hears every answer once and in order.
TEST(AnswerOrderTest, ALongBusyChainKeepsItsOrder) {
  AnswerOrder order;
  auto sink = RecordingResultSink::Make();
  std::vector<AnswerOrder::Ticket> tickets;
  // One sink and one batch, so both chains carry the same tickets and have to advance together.
  for (int i = 0; i < 8; ++i) tickets.push_back(order.Enter(sink.Get(), 5, ""));
  Strings released;
  for (size_t next = 0; next < 1000; ++next) {
    // Three at a time, newest first: each answer but the oldest waits for older ones.
    const size_t index = next / 3 * 3 + 2 - next % 3;
    // Rounds 0, 1 and 2 finish indexes 2, 1 and 0, and round 3 finishes 5. The index is at most
    // next + 2, while next + 8 tickets exist by now, so the access stays in range.
    order.Finish(tickets[index], std::to_string(index));
    tickets.push_back(order.Enter(sink.Get(), 5, ""));
    while (auto answer = order.TakeReady()) released.push_back(*answer->result);
  }
  for (size_t i = 0; i < released.size(); ++i) ASSERT_EQ(released[i], std::to_string(i));
  // The last round, 999, finishes index 1001, which still waits for 999 and 1000; only 0 to 998
  // have gone out.
  EXPECT_EQ(released.size(), 999u);
}

TEST(AnswerOrderTest, MustWaitWhileTheSinkOrTheDrainHasAnswersOutstanding) {
  AnswerOrder order;
  auto a = RecordingResultSink::Make();
  auto b = RecordingResultSink::Make();
  EXPECT_FALSE(order.MustWait(a.Get(), 3));
  AnswerOrder::Ticket ticket = order.Enter(a.Get(), 3, "host");
  // Sink a is held up by its own request in any batch, sink b only within batch 3.
  EXPECT_TRUE(order.MustWait(a.Get(), AnswerOrder::kNoBatch));
  EXPECT_TRUE(order.MustWait(b.Get(), 3));
  EXPECT_FALSE(order.MustWait(b.Get(), AnswerOrder::kNoBatch));
  // Having no result is an answer too: it goes out and frees whoever waits behind it.
  order.Finish(ticket, std::nullopt);
  auto answer = order.TakeReady();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sink.Get(), a.Get());
  EXPECT_EQ(answer->host, "host");
  EXPECT_EQ(answer->result, std::nullopt);
  EXPECT_FALSE(order.MustWait(a.Get(), 3));
  EXPECT_FALSE(order.TakeReady());
}

TEST(AnswerOrderTest, ClearDropsEverySinkUnansweredAndLateFinishesAreIgnored) {
  AnswerOrder order;
  auto a = RecordingResultSink::Make();
  AnswerOrder::Ticket first = order.Enter(a.Get(), 0, "");
  order.Enter(a.Get(), 0, "");
  order.Clear();
  EXPECT_EQ(order.size(), 0u);
  order.Finish(first, std::string("late"));
  EXPECT_FALSE(order.TakeReady());
  EXPECT_EQ(a->AnswerCount(), 0u);
}

}  // namespace
}  // namespace signpost
