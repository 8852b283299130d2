/*
 * Checks which CIDR texts IpPrefix::Parse accepts, then which addresses the parsed networks
 * contain. The second table moves from whole-byte lengths to lengths that split a byte, and then
 * to networks and addresses of different families.
 */
#include "pac/ip_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

TEST(IpPrefixTest, ParsesCidrOfBothFamilies) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.0/8", true},    {"10.1.2.3/8", true},
      {"0.0.0.0/0", true},     {"192.0.2.1/32", true},
      {"2001:db8::/32", true}, {"::/0", true},
      {"::1/128", true},       {"[2001:db8::]/48", true},
      {"10.0.0.0/33", false},  {"::/129", false},
      {"10.0.0.0", false},     {"10.0.0.0/", false},
      {"10.0.0.0/-1", false},  {"10.0.0.0/+8", false},
      {"10.0.0.0/8 ", false},  {"10.0.0.0/0008", false},
      {"10.0/8", false},       {"host.example/8", false},
      {"/8", false},           {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IpPrefix::Parse(c.text).has_value(), c.valid);
  }
}

TEST(IpPrefixTest, ContainsComparesTheLeadingBitsOfOneFamily) {
  // A /23 compares two whole bytes and 7 bits of the third under mask 0xFE: 1 becomes 0 and is
  // inside, 2 stays 2 and is not. The /33 row leaves one bit, mask 0x80, which 0x80 has and 0x7f
  // lacks.
  struct {
    const char* prefix;
    const char* address;
    bool inside;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.0", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // bits past the length do not count
      {"192.168.0.0/23", "192.168.1.255", true},
      {"192.168.0.0/23", "192.168.2.0", false},
      {"192.0.2.1/32", "192.0.2.1", true},
      {"192.0.2.1/32", "192.0.2.2", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"2001:db8:8000::/33", "2001:db8:7fff::1", false},
      {"::/0", "fe80::1", true},
      // An IPv4 address and its IPv4-mapped form are one, both ways; no other mixing.
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      {"10.0.0.0/8", "::ffff:11.1.2.3", false},
      {"10.0.0.0/8", "::a01:203", false},
      {"::ffff:192.168.0.0/112", "192.168.1.1", true},
      {"::ffff:192.168.0.0/112", "::ffff:192.168.1.1", true},
      {"::ffff:192.168.0.0/112", "192.169.1.1", false},
      {"::ffff:192.168.1.1/128", "192.168.1.1", true},
      {"::ffff:192.168.1.1/128", "192.168.1.2", false},
      {"::ffff:0:0/96", "203.0.113.9", true},
      {"::ffff:0:0/95", "203.0.113.9", false},
      {"::ffff:0:0/96", "2001:db8::1", false},
      {"::fffe:0:0/96", "203.0.113.9", false},
      {"::/0", "10.1.2.3", false},
      {"0.0.0.0/0", "2001:db8::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.address);
    // Neither result is checked before use: a row added here needs a prefix and an address that
    // both parse.
    EXPECT_EQ(IpPrefix::Parse(c.prefix)->Contains(*IpAddress::Parse(c.address)), c.inside);
  }
}

}  // namespace
}  // namespace signpost
