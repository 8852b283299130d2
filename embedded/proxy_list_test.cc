/*
 * Runs a table of PAC results through ProxyUrlsFromPac and compares whole lists, so order,
 * omissions and the direct fallback are checked together.
 */
#include "embedded/proxy_list.h"

#include <gtest/gtest.h>

namespace signpost {
namespace {

TEST(ProxyUrlsFromPacTest, MapsEveryKindInOrder) {
  // Uneven blanks are deliberate input: in "proxy  p:8080" the keyword ends at the first blank and
  // the second must be trimmed off the address, or the entry would be dropped.
  const struct {
    const char* pac;
    std::vector<std::string> expected;
  } cases[] = {
      {"DIRECT", {"direct://"}},
      {"PROXY p:8080", {"http://p:8080"}},
      {"PROXY a:1; HTTPS b:2;SOCKS c:3 ; SOCKS4 d:4; SOCKS5 e:5; HTTP f:6; DIRECT",
       {"http://a:1", "https://b:2", "socks4://c:3", "socks4://d:4", "socks5://e:5", "http://f:6",
        "direct://"}},
      {"proxy  p:8080 ;direct", {"http://p:8080", "direct://"}},
      {"PROXY [2001:db8::1]:3128", {"http://[2001:db8::1]:3128"}},
      // Repeats, unknown kinds and entries without an address are left out.
      {"PROXY a:1; PROXY a:1; DIRECT; DIRECT", {"http://a:1", "direct://"}},
      {"QUIC q:443; PROXY; PROXY a b; PROXY http://x/; PROXY ok:1", {"http://ok:1"}},
      // Nothing usable still answers: connect directly.
      {"", {"direct://"}},
      {" ; ;", {"direct://"}},
      {"BOGUS", {"direct://"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pac);
    EXPECT_EQ(ProxyUrlsFromPac(c.pac), c.expected);
  }
}

}  // namespace
}  // namespace signpost
