/*
 * Checks how setting text is parsed, read with a fallback and written, against a fake host whose
 * store and class factory can be told to fail. The parser is tested alone; the read and write
 * tests each build their own FakeHost, so no stored key or injected failure passes from one to the
 * other.
 */
#include "resolver/resolver_settings.h"

#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "host/host_classes.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

TEST(ResolverSettingsTest, DecimalsFollowAtoiRulesIn64Bits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Both limits are tested one step past: 9223372036854775808 clamps to kMax, while
  // -9223372036854775808 is kMin exactly and only the value ending in 809 clamps.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"43200000", 43200000},
      {"  \t\n42", 42},
      {"+7", 7},
      {"-7", -7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"4294967296", 4294967296},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, which would otherwise show only the parsed and
    // expected numbers.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDecimalInt64(c.text), c.value);
  }
  EXPECT_EQ(ParseDecimalInt64(nullptr), 0);
}

TEST(ResolverSettingsTest, FailedReadsCountAsMissing) {
  FakeHost host;
  HostSettings* settings = &host.settings();
  EXPECT_EQ(ReadSettingText(settings, "unset"), std::nullopt);
  host.settings().Set("key", "text");
  EXPECT_EQ(ReadSettingText(settings, "key"), "text");
  host.settings().Set("empty", "");
  EXPECT_EQ(ReadSettingText(settings, "empty"), "") << "present but empty is not missing";
  host.settings().FailReads("key");
  EXPECT_EQ(ReadSettingText(settings, "key"), std::nullopt);
  EXPECT_EQ(ReadSettingInt64(settings, "key", -1), -1);
  host.settings().Set("tick", "not a number");
  // The fallback -1 is for a failed or missing read; text that reads well but has no leading
  // digits parses to 0.
  EXPECT_EQ(ReadSettingInt64(settings, "tick", -1), 0);
  EXPECT_EQ(ReadSettingText(nullptr, "key"), std::nullopt);
}

TEST(ResolverSettingsTest, WritesTextThroughANewValue) {
  FakeHost host;
  EXPECT_EQ(WriteSettingText(host.root(), &host.settings(), kFailureTickSetting, "0"), S_OK);
  EXPECT_EQ(host.settings().Get(kFailureTickSetting), "0");
  EXPECT_EQ(host.factory().CreatedCount(kClassHostValue), 1);

  host.factory().Fail(kClassHostValue);
  EXPECT_EQ(WriteSettingText(host.root(), &host.settings(), kFailureTickSetting, "5"),
            E_OUTOFMEMORY);
  EXPECT_EQ(host.settings().Get(kFailureTickSetting), "0") << "nothing written";
  // Creation still fails here, so E_FAIL instead of E_OUTOFMEMORY tells a null root apart from a
  // failed creation.
  EXPECT_EQ(WriteSettingText(nullptr, &host.settings(), kFailureTickSetting, "5"), E_FAIL);
}

}  // namespace
}  // namespace signpost
