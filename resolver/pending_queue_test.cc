/*
 * Checks the queue's order, its copies of the texts and its hold on the sinks. Reference counts
 * show when a request takes or gives up its sink, and the recorded answer counts show that the
 * queue itself never calls one.
 */
#include "resolver/pending_queue.h"

#include <string>

#include "gtest/gtest.h"
#include "host/testing/recording_result_sink.h"

namespace signpost {
namespace {

// Release returns the count left after it, so the pair reports the references held apart from its
// own.
uint32_t References(Unknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(PendingQueueTest, FirstInFirstOutWithOwnCopies) {
  PendingQueue queue;
  auto sink = RecordingResultSink::Make();
  std::string url = "http://a/";
  queue.Push(sink.Get(), RequestKind::KeywordGated, url.c_str(), nullptr);
  queue.Push(sink.Get(), RequestKind::UrlNormalising, nullptr, "b");
  url = "changed";
  // One reference is the test's own and two belong to the queued requests.
  EXPECT_EQ(References(sink.Get()), 3u);

  auto first = queue.PopFront();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, RequestKind::KeywordGated);
  EXPECT_STREQ(first->UrlOrNull(), "http://a/");
  EXPECT_EQ(first->HostOrNull(), nullptr);
  auto second = queue.PopFront();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->UrlOrNull(), nullptr);
  EXPECT_STREQ(second->HostOrNull(), "b");
  EXPECT_FALSE(queue.PopFront());
  EXPECT_EQ(sink->AnswerCount(), 0u);
}

TEST(PendingQueueTest, RemoveFirstOfTakesOnlyTheOldestOfThatSink) {
  PendingQueue queue;
  auto a = RecordingResultSink::Make("a");
  auto b = RecordingResultSink::Make("b");
  queue.Push(a.Get(), RequestKind::UrlNormalising, "1", nullptr);
  queue.Push(b.Get(), RequestKind::UrlNormalising, "2", nullptr);
  queue.Push(a.Get(), RequestKind::UrlNormalising, "3", nullptr);

  EXPECT_TRUE(queue.RemoveFirstOf(a.Get()));
  // Down from three: the test's own and the one of request "3", which is still queued.
  EXPECT_EQ(References(a.Get()), 2u) << "released once, not called";
  EXPECT_EQ(a->AnswerCount(), 0u);
  auto c = RecordingResultSink::Make("c");
  // A sink with nothing queued gives false and leaves the other two requests in place.
  EXPECT_FALSE(queue.RemoveFirstOf(c.Get()));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_STREQ(queue.PopFront()->UrlOrNull(), "2");
  EXPECT_STREQ(queue.PopFront()->UrlOrNull(), "3");
}

TEST(PendingQueueTest, ClearReleasesEverySinkUnanswered) {
  PendingQueue queue;
  auto sink = RecordingResultSink::Make();
  for (int i = 0; i < 3; ++i) queue.Push(sink.Get(), RequestKind::UrlNormalising, "u", "h");
  queue.Clear();
  EXPECT_TRUE(queue.empty());
  // Only the test's own reference is left of four.
  EXPECT_EQ(References(sink.Get()), 1u);
  EXPECT_EQ(sink->AnswerCount(), 0u);
}

}  // namespace
}  // namespace signpost
