/*
 * Runs ParseDhclientLeases on texts held in the tests and compares the returned structs with
 * expected fields; no file is read. The first test covers accepted spellings of each statement,
 * the table covers inputs that give no lease or a lease without the option, and the others cover
 * nesting and unreadable dates. Leases are looked up by index, so the order of blocks in a text is
 * checked too.
 */
#include "platform/linux/detect/dhclient_lease.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

TEST(DhclientLeaseTest, ReadsInterfaceWpadAndExpiryOfEachLease) {
  // The parser sees single backslashes: the third lease's value holds \" and \\, octal \101 and
  // hex \x42, which decode to a quote, a backslash, A and B. The braces and lone quote in the #
  // line would upset the block structure if comments were not skipped.
  const char text[] =
      "default-duid \"\\000\\001\\000\\001\";\n"
      "lease {\n"
      "  interface \"eth0\";\n"
      "  fixed-address 192.0.2.10;\n"
      "  option subnet-mask 255.255.255.0;\n"
      "  option wpad \"http://wpad.example.com/wpad.dat\";\n"
      "  renew 2 2031/01/14 10:00:00;\n"
      "  expire 3 2031/01/15 10:00:00;\n"
      "}\n"
      "# a comment with { braces } and \"quotes\n"
      "lease {\n"
      "  interface \"wlan0\";\n"
      "  option unknown-252 68:74:74:70:3a:2f:2f:70:2f:0;\n"
      "  expire epoch 1700000000; # Tue Nov 14 22:13:20 2023\n"
      "}\n"
      "lease {\n"
      "  option option-252 \"http://a\\\"b\\\\c\\101\\x42\";\n"
      "  expire never;\n"
      "}\n";
  std::vector<DhclientLease> leases = ParseDhclientLeases(text);
  ASSERT_EQ(leases.size(), 3u);
  EXPECT_EQ(leases[0].interface, "eth0");
  EXPECT_TRUE(leases[0].has_wpad);
  EXPECT_EQ(leases[0].wpad, "http://wpad.example.com/wpad.dat");
  EXPECT_EQ(leases[0].expire, 1926237600);  // 2031-01-15 10:00:00 UTC
  EXPECT_EQ(leases[1].interface, "wlan0");
  // The explicit length of 10 keeps the final zero byte, which comes from the one-digit hex group
  // "0".
  EXPECT_EQ(leases[1].wpad, std::string("http://p/\0", 10));
  EXPECT_EQ(leases[1].expire, 1700000000);
  EXPECT_EQ(leases[2].interface, "");
  EXPECT_EQ(leases[2].wpad, "http://a\"b\\cAB");
  EXPECT_EQ(leases[2].expire, kNoExpiry);
}

TEST(DhclientLeaseTest, SkipsWhatIsNotACompleteLease) {
  struct {
    const char* name;
    const char* text;
    size_t leases;
    // Checked only when a lease came back. A malformed value drops the option but keeps the lease.
    bool first_has_wpad;
  } cases[] = {
      {"empty", "", 0, false},
      {"lease6 with nested blocks",
       "lease6 { interface \"eth0\"; ia-na 1a:2b { iaaddr 2001:db8::5 { max-life 100; } }\n"
       "  option wpad \"http://six/\"; }\n",
       0, false},
      {"lease without options", "lease { interface \"eth0\"; }", 1, false},
      {"cut off by the end of the text", "lease { option wpad \"http://a/\";", 0, false},
      {"unterminated quote", "lease { option wpad \"http://a/; }", 0, false},
      {"stray closing brace", "} lease { option wpad \"http://a/\"; }", 1, true},
      {"hex with a bad digit", "lease { option wpad 68:7g; }", 1, false},
      {"hex with a trailing colon", "lease { option wpad 68:74:; }", 1, false},
      {"hex byte of three digits", "lease { option wpad 687:74; }", 1, false},
      {"option with two values", "lease { option wpad \"http://a/\" \"http://b/\"; }", 1, false},
      {"other option name", "lease { option wpad-url \"http://a/\"; }", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DhclientLease> leases = ParseDhclientLeases(c.text);
    ASSERT_EQ(leases.size(), c.leases);
    if (!leases.empty()) {
      EXPECT_EQ(leases[0].has_wpad, c.first_has_wpad);
    }
  }
}

TEST(DhclientLeaseTest, NestedBlockUsesTheLastOptionOfTheLeaseOnly) {
  std::vector<DhclientLease> leases = ParseDhclientLeases(
      "lease { option wpad \"http://a/\"; inner { option wpad \"http://b/\"; } }");
  ASSERT_EQ(leases.size(), 1u);
  EXPECT_EQ(leases[0].wpad, "http://a/");
}

TEST(DhclientLeaseTest, UnreadableExpiryCountsAsNone) {
  // A missing time, dashes for slashes and a word for a number: the lease is still returned.
  const char* texts[] = {
      "lease { expire 3 2031/01/15; }",
      "lease { expire 3 2031-01-15 10:00:00; }",
      "lease { expire epoch soon; }",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::vector<DhclientLease> leases = ParseDhclientLeases(text);
    ASSERT_EQ(leases.size(), 1u);
    EXPECT_EQ(leases[0].expire, kNoExpiry);
  }
}

TEST(DhclientLeaseTest, DeepNestingEndsTheParse) {
  std::string text = "lease { option wpad \"http://a/\"; }\nlease { ";
  // The first lease is complete before the braces and must survive them; the second is never
  // closed.
  text += std::string(100000, '{');
  std::vector<DhclientLease> leases = ParseDhclientLeases(text);
  ASSERT_EQ(leases.size(), 1u);
  EXPECT_EQ(leases[0].wpad, "http://a/");
}

}  // namespace
}  // namespace signpost
