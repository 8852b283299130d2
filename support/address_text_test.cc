/*
 * Checks the address conversions mostly through tables of input and expected result, with
 * SCOPED_TRACE naming the row that failed. Expected IPv4 values are built byte by byte in memory
 * order, so they do not depend on the swap functions under test. The IPv6 rows are given as eight
 * words and pass through a helper that also notices whether a failed call wrote to its buffer.
 * Size limits are tested on both sides, one byte too few and just enough.
 */
#include "support/address_text.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace signpost {
namespace {

// The address a.b.c.d in network order, built from its bytes in memory order.
uint32_t Quad(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The swapped values expected here hold on a little-endian host; on a big-endian one HostToNet16
// and HostToNet32 return their argument unchanged.
TEST(AddressTextTest, ByteOrderSwapsOnThisPlatform) {
  EXPECT_EQ(HostToNet16(0x1234), 0x3412);
  EXPECT_EQ(NetToHost16(0x3412), 0x1234);
  EXPECT_EQ(HostToNet32(0x12345678u), 0x78563412u);
  EXPECT_EQ(NetToHost32(0x78563412u), 0x12345678u);
  EXPECT_EQ(HostToNet32(0x0A010203u), Quad(10, 1, 2, 3));
}

// Leading zeros are fine within three digits, so "000" passes, but "0001" fails on its length
// although its value is 1. A trailing space also fails here, while ParseInetAddress accepts one.
TEST(AddressTextTest, DottedQuadLiterals) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"1.2.3.4", true},     {"255.255.255.255", true},
      {"0.0.0.0", true},     {"000.1.2.3", true},
      {"256.1.1.1", false},  {"1.2.3.256", false},
      {"1.2.3", false},      {"1.2.3.4.", false},
      {".1.2.3", false},     {"1..2.3", false},
      {"0001.2.3.4", false}, {"1.2.3.4 ", false},
      {"1.2.3.4.5", false},  {"", false},
      {"a.b.c.d", false},    {"1.2.3.-4", false},
      {"1.2.3.1000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDottedQuadLiteral(c.text, std::strlen(c.text)), c.expected);
  }
}

TEST(AddressTextTest, DottedQuadLiteralStopsAtLengthOrTerminator) {
  // Only the given length counts: the text after it is not looked at.
  EXPECT_TRUE(IsDottedQuadLiteral("1.2.3.4xyz", 7));
  // Six characters leave "1.2.3.", whose last part is empty.
  EXPECT_FALSE(IsDottedQuadLiteral("1.2.3.45", 6));
  // A terminator before the length ends the text; nothing past it is read.
  const char buffer[32] = "10.0.0.1";
  // The length given is all 32 bytes, but the text ends at the terminator after 8 characters.
  EXPECT_TRUE(IsDottedQuadLiteral(buffer, sizeof buffer));
  EXPECT_FALSE(IsDottedQuadLiteral(nullptr, 7));
  EXPECT_FALSE(IsDottedQuadLiteral("1.2.3.4", 0));
}

// The rows cover how the last part spreads: 258 is 0x102, so it fills the final two bytes with 1
// and 2. "0x" without digits reads as 0, whereas "0xg" fails because g neither continues the
// number nor is white space. The byte A0 is refused as well, since only ASCII white space may end
// the address.
TEST(AddressTextTest, ParseInetAddress) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"10.1.2.3", Quad(10, 1, 2, 3)},
      {"0x0A.1.2.3", Quad(10, 1, 2, 3)},
      {"0X0a.1.2.3", Quad(10, 1, 2, 3)},
      {"012.1.2.3", Quad(10, 1, 2, 3)},
      {"10.258", Quad(10, 0, 1, 2)},
      {"10.1.258", Quad(10, 1, 1, 2)},
      {"258", Quad(0, 0, 1, 2)},
      {"1.2.3.4 and more", Quad(1, 2, 3, 4)},
      {"1.2.3.4\tx", Quad(1, 2, 3, 4)},
      {"09", Quad(0, 0, 0, 9)},
      {"0x", Quad(0, 0, 0, 0)},
      {"0", Quad(0, 0, 0, 0)},
      {"0xffffffff", kInetAddressNone},
      {"4294967296", Quad(0, 0, 0, 0)},  // wraps in 32 bits
      {"300.1.2.3", Quad(44, 1, 2, 3)},  // leading parts are not limited to 255
      {"1.2.3.256", kInetAddressNone},
      {"1.2.65536", kInetAddressNone},
      {"1.16777216", kInetAddressNone},
      {"1.2.3.4x", kInetAddressNone},
      {"1.2.3.4.5", kInetAddressNone},
      {"1..2", kInetAddressNone},
      {"1.", kInetAddressNone},
      {"a.b.c.d", kInetAddressNone},
      {"", kInetAddressNone},
      {" 1.2.3.4", kInetAddressNone},
      {"0xg", kInetAddressNone},
      {"1.2.3.4\xA0", kInetAddressNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInetAddress(c.text), c.expected);
  }
  EXPECT_EQ(ParseInetAddress(nullptr), kInetAddressNone);
}

TEST(AddressTextTest, FormatDottedQuadWritesMemoryOrder) {
  EXPECT_STREQ(FormatDottedQuad(Quad(192, 168, 0, 1)), "192.168.0.1");
  EXPECT_STREQ(FormatDottedQuad(Quad(255, 255, 255, 255)), "255.255.255.255");
  EXPECT_STREQ(FormatDottedQuad(0), "0.0.0.0");
}

TEST(AddressTextTest, FormatAddressTextIPv4NeedsTwentyTwoBytes) {
  const uint8_t bytes[4] = {10, 20, 30, 40};
  char buffer[22];
  EXPECT_EQ(FormatAddressText(kFamilyIPv4, bytes, buffer, 21), nullptr);
  EXPECT_EQ(FormatAddressText(kFamilyIPv4, bytes, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "10.20.30.40");
  EXPECT_EQ(FormatAddressText(7, bytes, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(FormatAddressText(kFamilyIPv4, nullptr, buffer, sizeof buffer), nullptr);
}

TEST(AddressTextTest, FormatAddressTextIPv6) {
  // The elements not listed are zero, so with the last byte set below this is 2001:db8::1.
  uint8_t bytes[16] = {0x20, 0x01, 0x0d, 0xb8};
  bytes[15] = 1;
  char buffer[64];
  EXPECT_EQ(FormatAddressText(kFamilyIPv6, bytes, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "2001:db8::1");
}

struct IPv6Case {
  uint16_t words[8];
  const char* expected;
};

// Splits each word high byte first, giving network order on any host, and formats the result. The
// buffer is filled with '#' beforehand, so that on failure its first byte shows whether anything
// was written. The size passed in must not exceed the buffer's 64 bytes.
std::string FormatWords(const uint16_t words[8], size_t size) {
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i]);
  }
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  const char* text = FormatIPv6Text(bytes, buffer, size);
  if (text == nullptr) return buffer[0] == '#' ? "(none)" : "(none, buffer touched)";
  return text;
}

// The first row has zero runs of 2 and 3 words and shortens the longer; the second has two runs of
// 2 and shortens the first. Rows with single zeros keep them all. The fffe row differs from the
// ffff row in one bit, which is enough to keep it in IPv6 form.
TEST(AddressTextTest, FormatIPv6Text) {
  const IPv6Case cases[] = {
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {{1, 0, 0, 1, 0, 0, 1, 1}, "1::1:0:0:1:1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{1, 0, 1, 0, 1, 0, 1, 0}, "1:0:1:0:1:0:1:0"},
      {{0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304}, "1.2.3.4"},
      {{0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, "1.2.3.4"},
      {{0, 0, 0, 0, 0, 0xFFFE, 0x0102, 0x0304}, "::fffe:102:304"},
      {{0x2001, 0xDB8, 0, 0, 0xABCD, 0, 0, 0}, "2001:db8:0:0:abcd::"},
      {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {{0, 1, 0, 1, 0, 1, 0, 1}, "0:1:0:1:0:1:0:1"},
  };
  for (const IPv6Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatWords(c.words, 64), c.expected);
  }
}

TEST(AddressTextTest, FormatIPv6TextLeavesAShortBufferAlone) {
  const uint16_t loopback[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  // "::1" takes 4 bytes with its terminator, so 3 must fail.
  EXPECT_EQ(FormatWords(loopback, 3), "(none)");
  EXPECT_EQ(FormatWords(loopback, 4), "::1");
  const uint16_t widest[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // Eight groups of 4 digits and 7 colons make 39 characters, so 40 bytes is the least that holds
  // the longest text.
  EXPECT_EQ(FormatWords(widest, 39), "(none)");
  EXPECT_EQ(FormatWords(widest, 40), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  char buffer[8];
  EXPECT_EQ(FormatIPv6Text(nullptr, buffer, sizeof buffer), nullptr);
}

}  // namespace
}  // namespace signpost
