#include "embedded/desktop_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace signpost {
namespace {

TEST(ManualProxiesTest, AnswersByTheUrlsSchemeUnlessBypassed) {
  ManualProxies manual{"web:3128",
                       "secure:3129",
                       "",
                       "socks:1080",
                       {"localhost", "*.corp.example", ".lan", "10.0.0.0/8", "192.168.1.5"}};
  const struct {
    const char* url;
    const char* host;
    const char* expected;
  } cases[] = {
      {"http://example.com/", "example.com", "PROXY web:3128"},
      {"HTTPS://example.com/", "example.com", "PROXY secure:3129"},
      {"wss://example.com/", "example.com", "PROXY secure:3129"},
      {"ftp://example.com/", "example.com", "SOCKS5 socks:1080"},
      {"gopher://example.com/", "example.com", "SOCKS5 socks:1080"},
      {"http://localhost/", "LOCALHOST", "DIRECT"},
      {"http://wiki.corp.example/", "wiki.corp.example", "DIRECT"},
      {"http://corp.example/", "corp.example", "DIRECT"},
      {"http://printer.lan/", "printer.lan", "DIRECT"},
      {"http://10.9.8.7/", "10.9.8.7", "DIRECT"},
      {"http://11.0.0.1/", "11.0.0.1", "PROXY web:3128"},
      {"http://192.168.1.5/", "192.168.1.5", "DIRECT"},
      {"http://notcorp.example/", "notcorp.example", "PROXY web:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(manual.AnswerFor(c.url, c.host), c.expected);
  }
  EXPECT_EQ(ManualProxies{}.AnswerFor("http://example.com/", "example.com"), "DIRECT");
  EXPECT_EQ((ManualProxies{"p:1", "", "", "", {"*"}}.AnswerFor("http://a/", "a")), "DIRECT");
}

TEST(ParseKioslavercTest, ReadsEveryProxyType) {
  using Mode = DesktopProxy::Mode;
  const struct {
    const char* text;
    Mode mode;
    const char* script;
  } cases[] = {
      {"[Proxy Settings]\nProxyType=2\nProxy Config Script=http://pac/x.pac\n", Mode::kScript,
       "http://pac/x.pac"},
      {"[Proxy Settings]\nProxy Config Script = file:///etc/p.pac \nProxyType = 2\n", Mode::kScript,
       "file:///etc/p.pac"},
      {"[Proxy Settings]\nProxyType=2\n", Mode::kDiscover, ""},
      {"[Proxy Settings]\nProxyType=3\nProxy Config Script=http://ignored/\n", Mode::kDiscover, ""},
      {"[Proxy Settings]\nProxyType=0\n", Mode::kDirect, ""},
      {"[Proxy Settings]\nProxyType=5\n", Mode::kUnset, ""},
      {"[Other]\nProxyType=2\nProxy Config Script=http://pac/\n[Proxy Settings]\n", Mode::kUnset,
       ""},
      {"", Mode::kUnset, ""},
      {"\xff\xfe[Proxy Settings\nProxyType=2=2\n", Mode::kUnset, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DesktopProxy desktop = ParseKioslaverc(c.text, "kioslaverc");
    EXPECT_EQ(desktop.mode, c.mode);
    EXPECT_EQ(desktop.script_url, c.script);
  }
}

TEST(ParseKioslavercTest, ReadsManualProxiesInBothSpellings) {
  DesktopProxy desktop = ParseKioslaverc(
      "[Proxy Settings]\nProxyType=1\nhttpProxy=http://web.corp 3128\n"
      "httpsProxy=http://secure.corp:3129/\nsocksProxy[$e]=socks://s.corp 1080\n"
      "ftpProxy=\nNoProxyFor=localhost, .corp ,,10.0.0.0/8\n",
      "/home/u/.config/kioslaverc");
  ASSERT_EQ(desktop.mode, DesktopProxy::Mode::kManual);
  EXPECT_EQ(desktop.manual.http, "web.corp:3128");
  EXPECT_EQ(desktop.manual.https, "secure.corp:3129");
  EXPECT_EQ(desktop.manual.socks, "s.corp:1080");
  EXPECT_EQ(desktop.manual.ftp, "");
  EXPECT_EQ(desktop.manual.bypass, (std::vector<std::string>{"localhost", ".corp", "10.0.0.0/8"}));
  EXPECT_EQ(desktop.source, "KDE (/home/u/.config/kioslaverc)");
}

TEST(ParseKioslavercTest, TakesProxiesFromTheEnvironmentVariablesItNames) {
  setenv("SIGNPOST_TEST_HTTP_PROXY", "http://user:secret@env.corp:8080/", 1);
  setenv("SIGNPOST_TEST_NO_PROXY", "localhost,.corp", 1);
  unsetenv("SIGNPOST_TEST_UNSET");
  DesktopProxy desktop = ParseKioslaverc(
      "[Proxy Settings]\nProxyType=4\nhttpProxy=SIGNPOST_TEST_HTTP_PROXY\n"
      "httpsProxy=SIGNPOST_TEST_UNSET\nNoProxyFor=SIGNPOST_TEST_NO_PROXY\n",
      "kioslaverc");
  ASSERT_EQ(desktop.mode, DesktopProxy::Mode::kManual);
  EXPECT_EQ(desktop.manual.http, "env.corp:8080");
  EXPECT_EQ(desktop.manual.https, "");
  EXPECT_EQ(desktop.manual.bypass, (std::vector<std::string>{"localhost", ".corp"}));
  unsetenv("SIGNPOST_TEST_HTTP_PROXY");
  unsetenv("SIGNPOST_TEST_NO_PROXY");
}

}  // namespace
}  // namespace signpost
