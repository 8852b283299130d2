/*
 * Checks through a fake host that each limit is replaced or kept on its own, by running rows of
 * setting texts against one base.
 */
#include "resolver/engine_limit_settings.h"

#include "gtest/gtest.h"
#include "host/setting_keys.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

TEST(EngineLimitSettingsTest, CountsReplaceTheirFieldAndAnythingElseKeepsIt) {
  EngineLimits base;
  // These three values appear as no row's replacement, so a kept field cannot pass for a replaced
  // one.
  base.evaluation_time = std::chrono::milliseconds(1234);
  base.gc_heap_bytes = size_t{40} << 20;
  base.memory_growth_bytes = size_t{50} << 20;
  // A null text leaves its setting unset. The eleven digits of 99999999999 exceed the ten
  // ReadCount accepts, so 1234 ms stays. Heap texts 1 and 9999 come out as 16 and 4095 MiB, while
  // growth takes 0 and 4096 as given.
  struct Case {
    const char* time;
    const char* heap;
    const char* growth;
    int64_t time_ms;
    size_t heap_mib;
    size_t growth_mib;
  } cases[] = {
      {nullptr, nullptr, nullptr, 1234, 40, 50},
      {"250", "128", "0", 250, 128, 0},
      {"0", "16", "1", 0, 16, 1},
      {"-5", "abc", " 7", 1234, 40, 50},
      {"", "12x", "+3", 1234, 40, 50},
      {"99999999999", "1", "4096", 1234, 16, 4096},
      {"10", "9999", "00", 10, 4095, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.time ? c.time : "-") << " / " << (c.heap ? c.heap : "-")
                                    << " / " << (c.growth ? c.growth : "-"));
    FakeHost host;
    if (c.time) host.settings().Set(kEvaluationTimeLimitSetting, c.time);
    if (c.heap) host.settings().Set(kEvaluationHeapLimitSetting, c.heap);
    if (c.growth) host.settings().Set(kEvaluationMemoryGrowthLimitSetting, c.growth);
    const EngineLimits limits = ReadEngineLimits(&host.settings(), base);
    EXPECT_EQ(limits.evaluation_time.count(), c.time_ms);
    EXPECT_EQ(limits.gc_heap_bytes, c.heap_mib << 20);
    EXPECT_EQ(limits.memory_growth_bytes, c.growth_mib << 20);
  }
}

}  // namespace
}  // namespace signpost
