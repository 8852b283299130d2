/*
 * Table-driven checks of FormatIpv6 and CanonicalHostName, where each row pairs an input with its
 * exact expected text and SCOPED_TRACE names the row that fails.
 */
#include "support/url_host.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

// The rows include a lone zero piece that stays "0", and two runs of three zeros in which only the
// first is compressed.
TEST(UrlHostTest, FormatsIpv6Compressed) {
  struct {
    unsigned char bytes[16];
    const char* text;
  } cases[] = {
      {{0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
      {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}, "::ffff:102:304"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0, 0, 0, 0, 0}, "fe80::abcd:0:0:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatIpv6(c.bytes), c.text);
  }
}

TEST(UrlHostTest, NativesSeeInternationalNamesAsPunycode) {
  // The literals break before "cher" because a hex escape takes in every hex digit that follows,
  // so the "c" would join \xBC. "2.3" stays as written here, while CanonicalUrlHost would give
  // 2.0.0.3.
  struct {
    const char* name;
    const char* canonical;
  } cases[] = {
      {"B\xC3\xBC"
       "cher.ch",
       "xn--bcher-kva.ch"},
      {".b\xC3\xBC"
       "cher.ch",
       ".xn--bcher-kva.ch"},
      {"\xC5\xAC"
       "ocalhost",
       "xn--ocalhost-7zb"},
      {"Plain.Example", "Plain.Example"},
      {"10.1.2.3", "10.1.2.3"},
      {"2.3", "2.3"},
      {"\xE2\x98\x83.net", "\xE2\x98\x83.net"},  // refused by IDNA 2008: stays as written
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalHostName(c.name), c.canonical);
  }
}

}  // namespace
}  // namespace signpost
