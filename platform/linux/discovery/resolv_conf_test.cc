#include "platform/linux/discovery/resolv_conf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/hardware_address.h"
#include "platform/machine_dns_name.h"

namespace signpost {
namespace {

TEST(ResolvConfTest, LastDomainOrSearchLineGivesTheDomain) {
  struct {
    const char* conf;
    const char* domain;
  } cases[] = {
      {"", ""},
      {"nameserver 10.0.0.1\n", ""},
      {"domain corp.test\n", "corp.test"},
      {"search sales.corp.test corp.test\n", "sales.corp.test"},
      {"domain corp.test\nsearch other.test\n", "other.test"},
      {"search other.test\ndomain corp.test", "corp.test"},
      {"\tsearch   spaced.test  \r\n", "spaced.test"},
      {"domain corp.test.\n", "corp.test"},
      {"search .\n", ""},
      {"domain corp.test\nsearch\n", ""},
      {"# domain commented.test\n", ""},
      {"domain corp.test # trailing comment\n", "corp.test"},
      {"domain corp.test;other\n", "corp.test"},
      {"domainx wrong.test\n", ""},
      {"options ndots:2\nsearch a.test b.test c.test\n", "a.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    EXPECT_EQ(ResolverDomain(c.conf), c.domain);
  }
}

TEST(ResolvConfTest, OnlyABareHostNameIsQualified) {
  struct {
    const char* host;
    const char* domain;
    size_t limit;
    const char* name;
  } cases[] = {
      {"pc1", "corp.test", 255, "pc1.corp.test"},
      {"pc1", "corp.test.", 255, "pc1.corp.test"},
      {"pc1.sales.test", "corp.test", 255, "pc1.sales.test"},
      {"pc1", "", 255, "pc1"},
      {"", "corp.test", 255, ""},
      {"pc1", "corp.test", 13, "pc1.corp.test"},
      {"pc1", "corp.test", 12, ""},
      {"pc1.sales.test", "", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " + " + c.domain);
    EXPECT_EQ(QualifyHostName(c.host, c.domain, c.limit), c.name);
  }
}

TEST(ResolvConfTest, HardwareAddressTextIsSixHexBytes) {
  struct {
    const char* text;
    bool parsed;
    uint8_t bytes[6];
  } cases[] = {
      {"52:54:00:ab:CD:ef\n", true, {0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF}},
      {"00:00:00:00:00:00", true, {0, 0, 0, 0, 0, 0}},
      {"52:54:00:ab:cd", false, {}},
      {"52:54:00:ab:cd:ef:01", false, {}},
      {"52-54-00-ab-cd-ef", false, {}},
      {"52:54:00:ab:cd:eg", false, {}},
      {"", false, {}},
      {"\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t address[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(ParseHardwareAddressText(c.text, address), c.parsed);
    const uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(address, c.parsed ? c.bytes : untouched, 6), 0);
  }
}

TEST(ResolvConfTest, InterfaceNamesThatLeaveSysfsAreRefused) {
  uint8_t address[6] = {};
  for (const char* name :
       {"", ".", "..", "../../etc", "eth0/../lo", "a-name-far-too-long-for-ifnamsiz"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadHardwareAddress(name, address));
  }
  EXPECT_FALSE(ReadHardwareAddress(nullptr, address));
  EXPECT_FALSE(ReadHardwareAddress("signpost-no-such-if", address));
}

TEST(ResolvConfTest, MachineDnsNameStartsWithTheHostName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string name = MachineDnsName();
  EXPECT_EQ(name.compare(0, std::strlen(host), host), 0) << name;
  EXPECT_LE(name.size(), kMaxMachineDnsName);
}

}  // namespace
}  // namespace signpost
