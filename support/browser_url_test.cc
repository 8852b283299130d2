#include "support/browser_url.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

// Cases of the WHATWG URL tests that concern special schemes, each with the URL a browser
// makes of it ("" where it refuses the input). Browsers remove tabs and line breaks from a
// URL before parsing; here such input is refused instead, since no browser hands it over.
TEST(BrowserUrlTest, ParsesSpecialUrlsAsBrowsersDo) {
  struct {
    const char* input;
    const char* href;
  } cases[] = {
      // Scheme and host case, slashes and backslashes after the scheme.
      {"HTTP://WWW.Google.COM/", "http://www.google.com/"},
      {"http://www.google.com", "http://www.google.com/"},
      {"http:/example.com/", "http://example.com/"},
      {"http:example.com/", "http://example.com/"},
      {"http:\\\\www.google.com\\foo", "http://www.google.com/foo"},
      {"http://evil.example\\@good.example/", "http://evil.example/@good.example/"},
      {"http://a/b\\c?d\\e", "http://a/b/c?d\\e"},
      {"http:///x/y", "http://x/y"},
      {"http://", ""},
      {"http://?q", ""},
      {"http://#f", ""},
      // User info.
      {"http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c"},
      {"https://test:@test", "https://test@test/"},
      {"https://:@test", "https://test/"},
      {"http::@c:29", "http://c:29/"},
      {"http://&a:foo(b]c@d:2/", "http://&a:foo(b%5Dc@d:2/"},
      {"http://::@c@d:2", "http://:%3A%40c@d:2/"},
      {"http://foo.com:b@d/", "http://foo.com:b@d/"},
      {"http://%25DOMAIN:foobar@foodomain.com/", "http://%25DOMAIN:foobar@foodomain.com/"},
      {"http://user:pass@/", ""},
      // Ports.
      {"http://f:/c", "http://f/c"},
      {"http://f:0/c", "http://f:0/c"},
      {"http://f:00000000000000/c", "http://f:0/c"},
      {"http://f:00000000000000000000080/c", "http://f/c"},
      {"http://f:b/c", ""},
      {"http://f:fifty-two/c", ""},
      {"http://f:999999/c", ""},
      {"http://f:65536/c", ""},
      {"http://f:65535/c", "http://f:65535/c"},
      {"http://foo:80/", "http://foo/"},
      {"http://foo:81/", "http://foo:81/"},
      {"https://foo:443/", "https://foo/"},
      {"https://foo:80/", "https://foo:80/"},
      {"ws://foo:80/", "ws://foo/"},
      {"wss://foo:443/", "wss://foo/"},
      {"ftp://foo:21/", "ftp://foo/"},
      {"http://a:1:2/", ""},
      // Paths: dot segments (also written %2e), encoding.
      {"http://example.com/foo/%2e", "http://example.com/foo/"},
      {"http://example.com/foo/%2e2", "http://example.com/foo/%2e2"},
      {"http://example.com/foo/./", "http://example.com/foo/"},
      {"http://example.com/foo/bar/..", "http://example.com/foo/"},
      {"http://example.com/foo/bar/../ton/../../a", "http://example.com/a"},
      {"http://example.com/foo/../../..", "http://example.com/"},
      {"http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2"},
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar"},
      {"http://www/foo%2Ehtml", "http://www/foo%2Ehtml"},
      {"http://example.com/foo%00%51", "http://example.com/foo%00%51"},
      {"http://example.com/\xE2\x80\xA5/foo", "http://example.com/%E2%80%A5/foo"},
      {"http://example.com/\xEF\xBB\xBF/foo", "http://example.com/%EF%BB%BF/foo"},
      {"http://example.com/\xE4\xBD\xA0\xE5\xA5\xBD", "http://example.com/%E4%BD%A0%E5%A5%BD"},
      {"http://example.com/\"quoted\"", "http://example.com/%22quoted%22"},
      {"http://example.com/{x}`", "http://example.com/%7Bx%7D%60"},
      // Query and fragment.
      {"http://www.google.com/foo?bar=baz#", "http://www.google.com/foo?bar=baz#"},
      {"http://example.com/?", "http://example.com/?"},
      {"http://example.com/?a=b'c\"", "http://example.com/?a=b%27c%22"},
      {"http://example.com/?\xC3\xA9", "http://example.com/?%C3%A9"},
      {"http://example.com/#a`b\"", "http://example.com/#a%60b%22"},
      {"http://example.com/a?b#c#d", "http://example.com/a?b#c#d"},
      // International and percent-encoded host names.
      {"http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", "http://xn--6qqa088eba/"},
      {"https://fa\xC3\x9F.ExAmPlE/", "https://xn--fa-hia.example/"},
      {"http://\xEF\xBC\xA7\xEF\xBD\x8F.com", "http://go.com/"},
      {"http://%41.com", "http://a.com/"},
      {"http://%ef%bc%a1.com", "http://a.com/"},
      {"http://%68ost/", "http://host/"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},
      {"http://B%C3%9Ccher.example/", "http://xn--bcher-kva.example/"},
      {"http://%zz%66%a.com", ""},
      {"http://%25", ""},
      {"http://hello%00", ""},
      {"http://ex%2Fample/", ""},
      {"http://a<b/", ""},
      {"http://[www.google.com]/", ""},
      // Characters a domain may hold but no host name has, which no download could use.
      {"http://a*b.example/", ""},
      {"http://a%2Bb.example/", ""},
      {"http://a_b-c~d.example/", "http://a_b-c~d.example/"},
      // IPv4 in every numeric form.
      {"http://0x7f000001/", "http://127.0.0.1/"},
      {"http://192.0x00A80001", "http://192.168.0.1/"},
      {"http://0Xc0.0250.01", "http://192.168.0.1/"},
      {"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/"},
      {"http://%30%78%63%30%2e%30%32%35%30.01%2e", "http://192.168.0.1/"},
      {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92"
       "\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
       "http://192.168.0.1/"},
      {"http://0x.0x.0", "http://0.0.0.0/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://4294967295", "http://255.255.255.255/"},
      {"http://0xffffffff", "http://255.255.255.255/"},
      {"http://4294967296", ""},
      {"http://0x100000000/", ""},
      {"http://0xffffffff1", ""},
      {"http://256.256.256.256/", ""},
      {"http://192.168.0.257", ""},
      {"http://1.2.3.4.5", ""},
      {"http://1.2.3.4.5.", ""},
      {"http://0..0x300/", ""},
      {"http://1.2.3.08", ""},
      {"http://09.2.3.4", ""},
      {"http://foo.09", ""},
      {"http://foo.0x4", ""},
      {"http://foo.09.", ""},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://foo.0x", ""},
      {"http://0x7.foo/", "http://0x7.foo/"},
      // IPv6.
      {"http://[1:0::]", "http://[1::]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
      {"http://[::127.0.0.1]", "http://[::7f00:1]/"},
      {"http://[::FFFF:192.168.0.1]:8080/", "http://[::ffff:c0a8:1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]:80/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[2001:db8:0:1:1:1:1:1]/", "http://[2001:db8:0:1:1:1:1:1]/"},
      {"http://[::1.2.3.]", ""},
      {"http://[::1.2.3.4x]", ""},
      {"http://[1:2:3:4:5:6:7:8:9]", ""},
      {"http://[fe80::1%25eth0]/", ""},
      {"http://[::1", ""},
      // What no browser hands over.
      {"http://example\t.\norg", ""},
      {"http://f:21/ b ? d # e ", ""},
      {"http://192.168.0.1 hello", ""},
      {"http://a/\x7f", ""},
      {"no scheme", ""},
      {"example.com", ""},
      {"1http://x/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string error;
    std::optional<BrowserUrl> url = BrowserUrl::Parse(c.input, &error);
    if (*c.href == '\0') {
      EXPECT_FALSE(url) << url->Href();
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(url) << error;
      EXPECT_EQ(url->Href(), c.href);
      // A canonical URL is its own canonical form.
      std::optional<BrowserUrl> again = BrowserUrl::Parse(url->Href());
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Href(), c.href);
    }
  }
}

TEST(BrowserUrlTest, HostIsWhatTheScriptIsGiven) {
  struct {
    const char* input;
    const char* host;
  } cases[] = {
      {"HTTP://WWW.Google.COM/", "www.google.com"},
      {"http://[2001:DB8::1]:8080/", "2001:db8::1"},
      {"http://evil.example\\@good.example/", "evil.example"},
      {"rtsp://Media.Example:554/a", "media.example"},
      {"mms://0x7f000001/stream", "127.0.0.1"},
      {"file://LocalHost/etc/x.pac", "localhost"},
      {"foo://B%C3%BCcher.example/", "xn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<BrowserUrl> url = BrowserUrl::Parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), c.host);
  }
}

TEST(BrowserUrlTest, AUrlLongerThanTheBoundIsRefused) {
  const std::string head = "http://a.example/";
  std::string error;
  EXPECT_TRUE(BrowserUrl::Parse(head + std::string(BrowserUrl::kMaxBytes - head.size(), 'x')));
  EXPECT_FALSE(
      BrowserUrl::Parse(head + std::string(BrowserUrl::kMaxBytes + 1 - head.size(), 'x'), &error));
  EXPECT_EQ(error, "longer than 8000000 bytes");
}

// A file URL's authority names this machine or nothing (and then the URL has no host).
TEST(BrowserUrlTest, FileUrlsNameOnlyThisMachine) {
  for (const char* local : {"file://localhost/x", "file://127.1/x"}) {
    EXPECT_TRUE(BrowserUrl::Parse(local)) << local;
  }
  for (const char* other : {"file:///x", "file://server/share/x", "file://localhost:8/x",
                            "file://localhost", "file://localhost?q"}) {
    std::string error;
    EXPECT_FALSE(BrowserUrl::Parse(other, &error)) << other;
    EXPECT_FALSE(error.empty());
  }
}

TEST(BrowserUrlTest, ScriptSeesEncryptedUrlsOnlyAsOrigin) {
  struct {
    const char* input;
    const char* for_script;
    const char* full;
  } cases[] = {
      {"https://bank.example/account?session=123#top", "https://bank.example/",
       "https://bank.example/account?session=123#top"},
      {"https://user:pw@Bank.Example:8443/a", "https://bank.example:8443/",
       "https://user:pw@bank.example:8443/a"},
      {"HTTPS://Example.com", "https://example.com/", "https://example.com/"},
      {"wss://chat.example/socket?token=abc", "wss://chat.example/",
       "wss://chat.example/socket?token=abc"},
      {"wss://chat.example:443/x", "wss://chat.example/", "wss://chat.example/x"},
      {"http://user:secret@example.com/path?q=1", "http://example.com/path?q=1",
       "http://user:secret@example.com/path?q=1"},
      {"http://example.com/page#section", "http://example.com/page",
       "http://example.com/page#section"},
      {"ws://example.com:80/live?x#y", "ws://example.com/live?x", "ws://example.com/live?x#y"},
      {"ftp://files.example/pub/#x", "ftp://files.example/pub/", "ftp://files.example/pub/#x"},
      {"http://[2001:db8::1]:80/x#y", "http://[2001:db8::1]/x", "http://[2001:db8::1]/x#y"},
      {"rtsp://Media.Example/a?b#c", "rtsp://media.example/a?b", "rtsp://media.example/a?b#c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<BrowserUrl> url = BrowserUrl::Parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->ForScript(false), c.for_script);
    EXPECT_EQ(url->ForScript(true), c.full);
  }
}

}  // namespace
}  // namespace signpost
