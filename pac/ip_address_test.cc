/*
 * Runs literals through IpAddress::Parse and checks what comes out: the canonical text, the
 * loopback and link-local classes, and the ordering. The tables lean towards boundaries and near
 * misses, where a loose parser or a wrong mask would show.
 */
#include "pac/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

TEST(IpAddressTest, ParsesLiteralsOfBothFamiliesIntoCanonicalText) {
  struct {
    const char* text;
    const char* canonical;  // null: no literal
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"010.001.002.003", "10.1.2.3"},  // decimal, as isInNet reads it
      {"255.255.255.255", "255.255.255.255"},
      {"2001:DB8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"::", "::"},
      {"::1", "::1"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"256.1.1.1", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"0x7f.0.0.1", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"www.example", nullptr},
      {"", nullptr},
      {"fe80::1%eth0", nullptr},
      {"[2001:db8::1", nullptr},
      {"2001:db8::1]", nullptr},
      {"2001:db8:::1", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<IpAddress> address = IpAddress::Parse(c.text);
    // A mismatch ends the test here, so an address that should not have parsed is never compared
    // with a null canonical text.
    ASSERT_EQ(address.has_value(), c.canonical != nullptr);
    if (address) {
      EXPECT_EQ(address->ToText(), c.canonical);
    }
  }
  // The explicit lengths, 7 + 1 + 4 and 3 + 1 + 4, keep the NUL and the junk in the string;
  // without them it would end at the NUL and parse.
  EXPECT_FALSE(IpAddress::Parse(std::string("1.2.3.4\0junk", 12)));
  EXPECT_FALSE(IpAddress::Parse(std::string("::1\0junk", 8)));
}

TEST(IpAddressTest, ClassifiesLoopbackAndLinkLocal) {
  // febf::1 and fec0::1 lie on either side of the end of fe80::/10, and :: differs from ::1 in its
  // last bit alone.
  struct {
    const char* text;
    bool loopback;
    bool link_local;
  } cases[] = {
      {"127.0.0.1", true, false},    {"127.255.0.9", true, false},  {"169.254.1.2", false, true},
      {"169.253.1.2", false, false}, {"10.0.0.1", false, false},    {"::1", true, false},
      {"fe80::1", false, true},      {"febf::1", false, true},      {"fec0::1", false, false},
      {"::", false, false},          {"2001:db8::1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Dereferenced unchecked, so each text in this table must be a valid literal.
    IpAddress address = *IpAddress::Parse(c.text);
    EXPECT_EQ(address.IsLoopback(), c.loopback);
    EXPECT_EQ(address.IsLinkLocal(), c.link_local);
  }
}

TEST(IpAddressTest, OrdersIpv6BeforeIpv4ThenByBytes) {
  const char* ordered[] = {"::",      "::1",     "2001:db8::1", "2001:db8::2", "fe80::1",
                           "0.0.0.0", "9.0.0.0", "10.0.0.1",    "192.0.2.1",   "255.0.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(ordered[i]);
    IpAddress a = *IpAddress::Parse(ordered[i]);
    IpAddress b = *IpAddress::Parse(ordered[i + 1]);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // Sorting needs a strict order, in which nothing precedes itself.
    EXPECT_FALSE(a < a);
  }
  EXPECT_TRUE(*IpAddress::Parse("010.0.0.1") == *IpAddress::Parse("10.0.0.1"));
  // Equality keeps the mapped form apart from its IPv4 address; IpPrefix::Contains is where the
  // two count as one.
  EXPECT_FALSE(*IpAddress::Parse("::ffff:10.0.0.1") == *IpAddress::Parse("10.0.0.1"));
}

}  // namespace
}  // namespace signpost
