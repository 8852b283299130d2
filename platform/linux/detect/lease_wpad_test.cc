/*
 * Checks WpadUrlInLeaseText on a table of texts at a fixed time, so results do not depend on the
 * day of the run. Lease builds dhclient blocks, which the rows join from older to newer; the
 * key=value rows are written out in full. An empty expected URL means that none is answered.
 */
#include "platform/linux/detect/lease_wpad.h"

#include <gtest/gtest.h>

#include <string>

namespace signpost {
namespace {

// The default expiry of 1900000000 lies after this time; 1700000000 and 1 lie before it.
constexpr int64_t kNow = 1800000000;  // 2027-01-15

// wpad is inserted as written, so the caller adds the quotes or colons. An empty interface or wpad
// leaves out its statement.
std::string Lease(const std::string& interface, const std::string& wpad,
                  const std::string& expire = "epoch 1900000000") {
  std::string text = "lease {\n";
  if (!interface.empty()) text += "  interface \"" + interface + "\";\n";
  if (!wpad.empty()) text += "  option wpad " + wpad + ";\n";
  return text + "  expire " + expire + ";\n}\n";
}

TEST(LeaseWpadTest, TakesTheNewestCurrentLeaseOfEachInterface) {
  struct {
    const char* name;
    std::string text;
    std::string url;
  } cases[] = {
      {"one lease", Lease("eth0", "\"http://wpad.example.com/wpad.dat\""),
       "http://wpad.example.com/wpad.dat"},
      {"hex form with the server's zero byte", Lease("eth0", "68:74:74:70:3a:2f:2f:70:2f:0"),
       "http://p/"},
      {"text form with the server's zero byte", Lease("eth0", "\"http://p/\\000junk\""),
       "http://p/"},
      {"the newer lease of an interface wins",
       Lease("eth0", "\"http://old/\"") + Lease("eth0", "\"http://new/\""), "http://new/"},
      {"a newer lease without the option hides the older one",
       Lease("eth0", "\"http://old/\"") + Lease("eth0", ""), ""},
      {"expired lease", Lease("eth0", "\"http://p/\"", "epoch 1700000000"), ""},
      {"lease that never expires", Lease("eth0", "\"http://p/\"", "never"), "http://p/"},
      {"expired newest lease hides the older one",
       Lease("eth0", "\"http://old/\"") + Lease("eth0", "\"http://new/\"", "epoch 1"), ""},
      {"the interface whose lease comes last wins",
       Lease("eth0", "\"http://eth0/\"") + Lease("wlan0", "\"http://wlan0/\""), "http://wlan0/"},
      {"another interface answers when the last has no option",
       Lease("eth0", "\"http://eth0/\"") + Lease("wlan0", ""), "http://eth0/"},
      {"ill-formed URL", Lease("eth0", "\"file:///etc/passwd\""), ""},
      {"ill-formed newest URL does not fall back to older leases",
       Lease("eth0", "\"http://old/\"") + Lease("eth0", "\"http://bad host/\""), ""},
      {"networkd layout", "ADDRESS=192.0.2.10\nOPTION_252=687474703a2f2f702f00\n", "http://p/"},
      {"networkd layout with CRLF", "OPTION_252=687474703A2F2F702F\r\n", "http://p/"},
      {"networkd odd hex", "OPTION_252=687474703a2f2f702\n", ""},
      {"networkd bad URL", "OPTION_252=66696c653a2f2f2f\n", ""},
      {"no option anywhere", "ADDRESS=192.0.2.10\nNETMASK=255.255.255.0\n", ""},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WpadUrlInLeaseText(c.text, kNow), c.url);
  }
}

}  // namespace
}  // namespace signpost
