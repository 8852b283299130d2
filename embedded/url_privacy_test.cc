#include "embedded/url_privacy.h"

#include "gtest/gtest.h"

namespace signpost {
namespace {

TEST(UrlPrivacyTest, StripsWhatTheScriptNeedNotSee) {
  struct {
    const char* url;
    const char* stripped;
  } cases[] = {
      {"https://bank.example/account?session=123#top", "https://bank.example/"},
      {"https://user:pw@bank.example:8443/a", "https://bank.example:8443/"},
      {"HTTPS://Example.com", "HTTPS://Example.com/"},
      {"http://user:secret@example.com/path?q=1", "http://example.com/path?q=1"},
      {"http://example.com/page#section", "http://example.com/page"},
      {"http://example.com", "http://example.com"},
      {"ftp://files.example/pub/#x", "ftp://files.example/pub/"},
      {"http://[2001:db8::1]:80/x#y", "http://[2001:db8::1]:80/x"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlForScript(c.url, false), c.stripped);
    EXPECT_EQ(UrlForScript(c.url, true), c.url);
  }
}

}  // namespace
}  // namespace signpost
