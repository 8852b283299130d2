#include "platform/linux/detect/proxy_url.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

TEST(ProxyUrlTest, AcceptsOnlyPlainHttpAndHttpsUrls) {
  struct {
    std::string url;
    bool accepted;
  } cases[] = {
      {"http://wpad.example.com/wpad.dat", true},
      {"HTTPS://Proxy.Example.COM:8443/proxy.pac?site=1#top", true},
      {"http://10.0.0.5/wpad.dat", true},
      {"http://[2001:db8::1]:8080/wpad.dat", true},
      {"http://wpad", true},
      {"http://my_host.corp/pac", true},
      {"http://host:65535/", true},
      {"", false},
      {"wpad.example.com/wpad.dat", false},
      {"ftp://wpad.example.com/wpad.dat", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"http://", false},
      {"http:///wpad.dat", false},
      {"http://:80/wpad.dat", false},
      {"http://user:secret@evil.example/wpad.dat", false},
      {"http://trusted.example@evil.example/", false},
      {"http://host:0/", false},
      {"http://host:65536/", false},
      {"http://host:/", true},  // an empty port is the default one
      {"http://host:80x/", false},
      {"http://.host/", true},  // a host name as browsers read it; it just never resolves
      {"http://Host:0080/", true},
      {"http://0x7f000001/", true},
      {"http://1.2.3.256/", false},
      {"http://ex%2Fample/", false},
      {"http://evil.example\\@good.example/", false},
      {"http://ho st/", false},
      {"http://host/a b", false},
      {"http://host/a\tb", false},
      {"http://host/\x7f", false},
      {"http://host/caf\xc3\xa9", false},
      {std::string("http://host/a\0b", 15), false},
      {"http://[2001:db8::zz]/", false},
      {"http://[2001:db8::1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsWellFormedProxyUrl(c.url), c.accepted);
  }
}

}  // namespace
}  // namespace signpost
