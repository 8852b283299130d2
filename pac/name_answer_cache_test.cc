/*
 * Checks eviction order with a cache of three names: age counts from the first Put.
 */
#include "pac/name_answer_cache.h"

#include <gtest/gtest.h>

namespace signpost {
namespace {

TEST(NameAnswerCacheTest, ANewNamePastTheCapacityPushesOutTheOldest) {
  NameAnswerCache cache(3);
  cache.Put("a", "10.0.0.1");
  cache.Put("b", "10.0.0.2");
  cache.Put("c", "10.0.0.3");
  cache.Put("a", "10.0.0.9");  // a new answer for a kept name takes no room
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find("a"), "10.0.0.9");
  // The queue is a, b, c, so a goes although its answer is newer than b's.
  cache.Put("d", "10.0.0.4");
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find("a"), std::nullopt) << "the oldest name goes, however recently updated";
  EXPECT_EQ(cache.Find("b"), "10.0.0.2");
  // Now b is the oldest of b, c, d.
  cache.Put("e", "10.0.0.5");
  EXPECT_EQ(cache.Find("b"), std::nullopt);
  EXPECT_EQ(cache.Find("c"), "10.0.0.3");
  EXPECT_EQ(cache.Find("e"), "10.0.0.5");
}

}  // namespace
}  // namespace signpost
