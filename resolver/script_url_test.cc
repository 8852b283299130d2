/*
 * Checks how script URLs are compared, how a stored URL is read and how file URLs are recognised.
 * The first two tests walk tables of cases, and a trace names the failing row. The setting test
 * goes through a fake host's settings, so it covers the read as well as the blank check.
 */
#include "resolver/script_url.h"

#include "gtest/gtest.h"
#include "host/testing/fake_host.h"

namespace signpost {
namespace {

TEST(ScriptUrlTest, SchemeAndHostIgnoreLetterCaseTheRestDoesNot) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://s/a.pac", "http://s/a.pac", true},
      {"HTTP://S.Example/a.pac", "http://s.example/a.pac", true},
      {"http://s/A.pac", "http://s/a.pac", false},
      {"http://s/a.pac?V=1", "http://s/a.pac?v=1", false},
      {"http://S:8080/a.pac", "http://s:8080/a.pac", true},
      {"http://s:8080/a.pac", "http://s:8081/a.pac", false},
      {"http://User@S/a.pac", "http://user@s/a.pac", false},
      {"http://User@S/a.pac", "http://User@s/a.pac", true},
      {"http://[FE80::1]:80/p", "http://[fe80::1]:80/p", true},
      {"http://s", "HTTP://S", true},
      {"http://s/", "http://s", false},
      {"FILE:///etc/Proxy.pac", "file:///etc/Proxy.pac", true},
      {"file:///etc/Proxy.pac", "file:///etc/proxy.pac", false},
      {"not a url", "NOT A URL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameScriptUrl(std::string(c.a), std::string(c.b)), c.same);
    // The swapped call shows that the answer does not depend on argument order.
    EXPECT_EQ(SameScriptUrl(std::string(c.b), std::string(c.a)), c.same);
  }
  // An absent URL matches nothing, so a caller may pass an unset optional.
  EXPECT_FALSE(SameScriptUrl(std::optional<std::string>(), "http://s/"));
}

TEST(ScriptUrlTest, AnEmptyOrBlankSettingIsNoUrl) {
  FakeHost host;
  struct Case {
    const char* stored;
    std::optional<std::string> url;
  } cases[] = {
      {"", std::nullopt},
      {" \t", std::nullopt},
      {"http://s/a.pac", "http://s/a.pac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    host.settings().Set("Url", c.stored);
    EXPECT_EQ(ReadScriptUrlSetting(&host.settings(), "Url"), c.url);
  }
  // A missing key takes the failed-read path, unlike the blank texts above, which are read and
  // then rejected.
  host.settings().Remove("Url");
  EXPECT_EQ(ReadScriptUrlSetting(&host.settings(), "Url"), std::nullopt);
}

TEST(ScriptUrlTest, FileUrls) {
  EXPECT_TRUE(IsFileScriptUrl("file:///etc/proxy.pac"));
  EXPECT_TRUE(IsFileScriptUrl("FILE:///etc/proxy.pac"));
  EXPECT_FALSE(IsFileScriptUrl("http://file/proxy.pac"));
  // Shorter than the five characters compared: the comparison ends at the terminator and finds a
  // difference.
  EXPECT_FALSE(IsFileScriptUrl("fil"));
}

}  // namespace
}  // namespace signpost
