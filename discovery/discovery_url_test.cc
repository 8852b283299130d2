/*
 * Holds the URL rule for DHCP answers to two tables of inputs. The first puts bare text through
 * IsAcceptableDiscoveryUrl. The second wraps data in a hand-built option and reads it back through
 * DiscoveryUrlFromOption, which trims the end and then applies the same rule.
 */
#include "discovery/discovery_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

using ::testing::Optional;

TEST(DiscoveryUrlTest, OnlyPlainHttpAndHttpsUrlsAreAccepted) {
  struct {
    std::string url;
    bool accepted;
  } cases[] = {
      {"http://wpad.corp.test/wpad.dat", true},
      {"https://wpad.corp.test/proxy.pac", true},
      {"HTTP://WPAD.CORP.TEST/wpad.dat", true},
      {"http://10.0.0.5:8080/p.pac?x=1&y=%20", true},
      {"http://w", true},
      {"http://", false},
      {"http:///wpad.dat", false},
      {"http://?q", false},
      {"http:wpad.corp.test", false},
      {"ftp://wpad.corp.test/wpad.dat", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"http://wpad corp/wpad.dat", false},
      {"http://wpad.corp.test/\twpad.dat", false},
      {"http://wpad.corp.test/\x7f", false},
      {"http://wpad.corp.test/\xc3\xa9", false},
      {std::string("http://a\0b", 10), false},
      {" http://wpad.corp.test/", false},
      {"http://wpad.corp.test:99999/wpad.dat", false},
      {"http://wpad.corp.test:abc/", false},
      {"http://1.2.3.256/wpad.dat", false},
      {"http://evil.example\\@wpad.corp.test/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsAcceptableDiscoveryUrl(c.url), c.accepted);
  }
}

std::string Option(const std::string& data) {
  std::string option;
  option.push_back(static_cast<char>(kProxyDiscoveryOption));
  // The length has to fit one byte: 255, the longest data in the table, becomes 0xFF, and 256
  // would wrap to 0.
  option.push_back(static_cast<char>(data.size()));
  return option + data;
}

// Only zeros at the end are dropped: 20 bytes with one final zero give the 19 of the URL, but a
// zero before "/w.dat" stays and makes the whole unacceptable.
TEST(DiscoveryUrlTest, OptionTextEndsBeforeItsTrailingZeroBytes) {
  struct {
    std::string data;
    std::optional<std::string> url;
  } cases[] = {
      {"http://w.test/w.dat", "http://w.test/w.dat"},
      {std::string("http://w.test/w.dat\0", 20), "http://w.test/w.dat"},
      {std::string("http://w.test/w.dat\0\0\0", 22), "http://w.test/w.dat"},
      {std::string("http://w.test\0/w.dat", 20), std::nullopt},
      {std::string("\0", 1), std::nullopt},
      {std::string(255, 'h'), std::nullopt},
      {"http://" + std::string(248, 'a'), "http://" + std::string(248, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    std::string option = Option(c.data);
    EXPECT_EQ(DiscoveryUrlFromOption(reinterpret_cast<const uint8_t*>(option.data())), c.url);
  }
  EXPECT_EQ(DiscoveryUrlFromOption(nullptr), std::nullopt);
}

}  // namespace
}  // namespace signpost
