/*
 * Runs WriteLogLine against a FakeLog and inspects the entries it recorded, covering the fixed
 * arguments, over-long text and percent signs in an argument; the last case passes no log at all.
 */
#include "resolver/resolver_log.h"

#include <string>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/testing/fake_log.h"

namespace signpost {
namespace {

TEST(ResolverLogTest, WritesOneLineWithTheFixedArguments) {
  auto log = MakeCounted<FakeLog>();
  WriteLogLine(log.Get(), kLogRequest, "example.com");
  ASSERT_EQ(log->entries().size(), 1u);
  const FakeLogEntry& entry = log->entries()[0];
  EXPECT_EQ(entry.level, 7);
  EXPECT_EQ(entry.facility, 0);
  EXPECT_EQ(entry.lines, 1);
  EXPECT_EQ(entry.reserved, 0);
  EXPECT_EQ(entry.text, "ResolveProxy for host example.com");
}

TEST(ResolverLogTest, CutsLongLinesAt2047Bytes) {
  auto log = MakeCounted<FakeLog>();
  // The format puts 14 bytes before these 5000, so the full line would need 5014; the cut takes
  // the tail and leaves the prefix whole.
  const std::string host(5000, 'h');
  WriteLogLine(log.Get(), kLogResult, host.c_str());
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(log->entries()[0].text.size(), 2047u);
  EXPECT_EQ(log->entries()[0].text.substr(0, 14), "Proxy result: ");
}

TEST(ResolverLogTest, ArgumentsAreNeverReadAsFormats) {
  auto log = MakeCounted<FakeLog>();
  // Passed through %s, this text is copied as it stands; used as the format, its %s would read an
  // argument nobody passed.
  WriteLogLine(log.Get(), kLogLocationFound, "http://x/%s%n%d");
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(log->entries()[0].text, "PAC script location: http://x/%s%n%d");
}

TEST(ResolverLogTest, NothingWithoutALog) {
  WriteLogLine(nullptr, kLogNoLocation);  // must not crash
}

}  // namespace
}  // namespace signpost
