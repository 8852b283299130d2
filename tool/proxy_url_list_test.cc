/*
 * Checks ProxyUrlList against a table of results and the exact URL lists expected, including stray
 * spaces, mixed case, empty entries, unknown kinds and entries with too few or too many words.
 */
#include "tool/proxy_url_list.h"

#include "gtest/gtest.h"

namespace signpost {
namespace {

TEST(ProxyUrlListTest, EachKindOfEntry) {
  const struct {
    const char* result;
    const char* urls;
  } cases[] = {
      {"DIRECT", "direct://"},
      {"PROXY p:8080", "http://p:8080"},
      {"PROXY p:8080; SOCKS5 s:1080; DIRECT", "http://p:8080 socks5://s:1080 direct://"},
      {"  proxy  p:8080 ;direct", "http://p:8080 direct://"},
      {"HTTP h:80; HTTPS t:443; SOCKS s:1; SOCKS4 f:2",
       "http://h:80 https://t:443 socks://s:1 socks4://f:2"},
      {"PROXY [2001:db8::1]:3128", "http://[2001:db8::1]:3128"},
      {"PROXY p:8080;;", "http://p:8080"},
      {"FTP f:21; PROXY p:1", "http://p:1"},
      {"PROXY", "direct://"},
      {"PROXY a b", "direct://"},
      {"DIRECT x", "direct://"},
      {"", "direct://"},
  };
  for (const auto& c : cases) {
    // Names the failing row's input, since the expectation sits on one shared line.
    SCOPED_TRACE(c.result);
    EXPECT_EQ(ProxyUrlList(c.result), c.urls);
  }
}

}  // namespace
}  // namespace signpost
